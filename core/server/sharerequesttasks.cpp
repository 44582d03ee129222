#include "core/server/sharerequesttasks.h"

#include "platform/atomicfile.h"

#include <sys/stat.h>
#include <unistd.h>
#include <iostream>
#include <vector>

namespace {

// In the folder of a task that a share request made, until it is begun.
constexpr const char* kNotBegunMark = "share_request";
constexpr mode_t kMarkMode = 0600;
// How long the removal of one task may retry a busy folder.
constexpr int kRemoveTimeoutMs = 200;

std::string markPath(const TransferTaskDb& store, const std::string& tid) {
    return store.taskDir(tid) + "/" + kNotBegunMark;
}

}  // namespace

ShareRequestTasks::ShareRequestTasks(peerlimits::ShareRequestLimits limits) : m_limits(limits) {}

bool ShareRequestTasks::reserve(const std::string& tid, const std::string& address,
                                Clock::time_point now, TransferTaskDb& store) {
    std::vector<std::string> removed;
    bool reserved = false;
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_places, [&](const auto& entry) {
            const bool expired = now - entry.second.since >= m_limits.lifetime;
            if (expired) {
                removed.push_back(entry.first);
            }
            return expired;
        });
        reserved = heldBy(address) < m_limits.perAddress;
        if (reserved && m_places.size() >= m_limits.inAll) {
            const std::string given = placeToGiveUp(address);
            reserved = !given.empty();
            if (reserved) {
                m_places.erase(given);
                removed.push_back(given);
            }
        }
        if (reserved) {
            m_places[tid] = Place{address, now};
        }
    }
    // Removed outside the lock: reads of begun tasks must not wait for it.
    // One that cannot be removed now is removed at the next start.
    for (const std::string& gone : removed) {
        store.removeTask(gone, kRemoveTimeoutMs);
    }
    return reserved;
}

void ShareRequestTasks::stored(const std::string& tid, TransferTaskDb& store) {
    std::string error;
    if (!platform::writeFileAtomically(markPath(store, tid), "", kMarkMode, &error)) {
        // Then only a start-up keeps it: it is still counted and removed in this run.
        std::cerr << "Share request task left unmarked: " << error << std::endl;
    }
}

void ShareRequestTasks::release(const std::string& tid) {
    std::lock_guard lock(m_mutex);
    m_places.erase(tid);
}

void ShareRequestTasks::begun(const std::string& tid, TransferTaskDb& store) {
    {
        std::lock_guard lock(m_mutex);
        if (m_places.erase(tid) == 0) {
            return;
        }
    }
    ::unlink(markPath(store, tid).c_str());
}

void ShareRequestTasks::removeLeftovers(TransferTaskDb& store) {
    for (const std::string& tid : store.taskIds()) {
        struct stat info {};
        if (::lstat(markPath(store, tid).c_str(), &info) == 0) {
            store.removeTask(tid, kRemoveTimeoutMs);
        }
    }
}

std::string ShareRequestTasks::placeToGiveUp(const std::string& address) const {
    std::map<std::string, size_t> held;
    for (const auto& [tid, place] : m_places) {
        ++held[place.address];
    }
    const Place* oldest = nullptr;
    std::string oldestTid;
    size_t most = 0;
    for (const auto& [tid, place] : m_places) {
        const size_t count = held[place.address];
        if (count > most || (count == most && place.since < oldest->since)) {
            most = count;
            oldest = &place;
            oldestTid = tid;
        }
    }
    return most > heldBy(address) ? oldestTid : std::string();
}

size_t ShareRequestTasks::heldBy(const std::string& address) const {
    size_t count = 0;
    for (const auto& [tid, place] : m_places) {
        count += place.address == address ? 1 : 0;
    }
    return count;
}
