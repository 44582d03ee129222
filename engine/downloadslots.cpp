/*
 * Keeps one process-wide set of held paths, lexically normalised, under one mutex.
 * claimDownloadSlot waits until its path is out of the set, then inserts it and returns a
 * DownloadSlot that owns it. The slot's destructor erases the path and wakes every waiter. A
 * moved-from slot has an empty path, so only the last owner releases it.
 */
#include "engine/downloadslots.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

namespace {

struct Slots {
    std::mutex mutex;
    std::condition_variable released;
    std::set<std::string> held;
};

// Never destroyed: a pool worker may release a slot while the process exits.
Slots& slots() {
    static Slots* const instance = new Slots;
    return *instance;
}

}  // namespace

DownloadSlot::~DownloadSlot() {
    if (m_path.empty()) {
        return;
    }
    Slots& all = slots();
    {
        std::lock_guard lock(all.mutex);
        all.held.erase(m_path);
    }
    // One condition variable serves every path, so all waiters wake and each re-checks its own
    // path.
    all.released.notify_all();
}

bool isDownloadSlotHeld(const std::string& tempPath) {
    const std::string path = std::filesystem::path(tempPath).lexically_normal().string();
    Slots& all = slots();
    std::lock_guard lock(all.mutex);
    return all.held.count(path) != 0;
}

std::optional<DownloadSlot> claimDownloadSlot(const std::string& tempPath,
                                              const std::function<bool()>& givenUp) {
    // "a/./b" and "a/b" are one file.
    const std::string path = std::filesystem::path(tempPath).lexically_normal().string();
    Slots& all = slots();
    std::unique_lock lock(all.mutex);
    // givenUp runs with the mutex held, so it must not claim or query a slot.
    while (all.held.count(path) != 0) {
        if (givenUp()) {
            return std::nullopt;
        }
        all.released.wait_for(lock, std::chrono::milliseconds(50));
    }
    all.held.insert(path);
    return DownloadSlot(path);
}
