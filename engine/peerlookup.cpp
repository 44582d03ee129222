#include "engine/peerlookup.h"

#include "engine/candidatesearch.h"
#include "engine/peerquestion.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// How soon a stop ends a pause between two attempts of a first contact.
constexpr std::chrono::milliseconds kCancelCheck{50};

// Waits `ms`; false, at once, when the client is cancelled meanwhile.
bool pauseUnlessCancelled(const MarlquinHttpClient& client, int32_t ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!client.isCancelled()) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return true;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, kCancelCheck));
    }
    return false;
}

// Asks the task's stored address; Sender fills `item` with that address and
// the record the sender answered.
PeerAnswer askStoredAddress(MarlquinHttpClient& client, const PeerLookup& lookup,
                            MarlquinUdpServer::ServerItem& item, std::string& presentedKey) {
    const TransferTask& task = lookup.task;
    // A first contact's connection is checked for no key, so the pinned
    // requests that follow cannot use it: it is closed rather than left to
    // hold one of the device's workers while it idles.
    client.setKeepConnection(!lookup.pinnedKey.empty());
    client.setTotalTimeLimit(lookup.limits.askTimeLimitMs);
    ServerInfo answered;
    const PeerAnswer answer =
        askWhoItIs(client, PeerAddr{task.ip, task.port, task.pwd, lookup.pinnedKey},
                   task.remote_uid, answered, presentedKey);
    // The worker's client goes on with the run's transfers, which have no
    // limit on their whole time.
    client.setKeepConnection(true);
    client.setTotalTimeLimit(0);
    if (answer == PeerAnswer::Sender) {
        item = MarlquinUdpServer::ServerItem(task.ip, task.port, answered);
    }
    return answer;
}

PeerLookupResult firstContact(MarlquinHttpClient& client, const PeerLookup& lookup,
                              MarlquinUdpServer::ServerItem& item, std::string& presentedKey) {
    const int32_t attempts = std::max(lookup.limits.firstContactAttempts, 1);
    for (int32_t attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0 && !pauseUnlessCancelled(client, lookup.limits.firstContactPauseMs)) {
            return PeerLookupResult::NotFound;
        }
        if (client.isCancelled()) {
            return PeerLookupResult::NotFound;
        }
        if (askStoredAddress(client, lookup, item, presentedKey) == PeerAnswer::Sender) {
            return PeerLookupResult::Found;
        }
    }
    return PeerLookupResult::NotFound;
}

// The candidates worth a question, newest first: not the stored address
// (asked already), and none whose record holds only the masked password.
std::vector<MarlquinUdpServer::ServerItem> candidatesToAsk(const PeerLookup& lookup) {
    std::vector<MarlquinUdpServer::ServerItem> asked;
    if (!lookup.candidates) {
        return asked;
    }
    const TransferTask& task = lookup.task;
    std::vector<MarlquinUdpServer::ServerItem> all = lookup.candidates(task.remote_uid);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const bool stored = it->ip == task.ip && it->port == task.port;
        if (!stored && it->server.pwd != ServerInfo::kHiddenPwd) {
            asked.push_back(std::move(*it));
        }
    }
    return asked;
}

PeerLookupResult pinnedLookup(MarlquinHttpClient& client, const PeerLookup& lookup,
                              MarlquinUdpServer::ServerItem& item, std::string& presentedKey) {
    const PeerAnswer atAddress = askStoredAddress(client, lookup, item, presentedKey);
    if (atAddress == PeerAnswer::Sender) {
        return PeerLookupResult::Found;
    }
    CandidateSearch search;
    search.candidates = candidatesToAsk(lookup);
    search.uid = lookup.task.remote_uid;
    search.pinnedKey = lookup.pinnedKey;
    search.atOnce = kCandidatesAtOnce;
    search.askTimeLimitMs = lookup.limits.askTimeLimitMs;
    search.searchMs = lookup.limits.candidateSearchMs;
    CandidateFound found;
    if (!client.isCancelled() && !search.candidates.empty()) {
        found = searchCandidates(client, search);
    }
    if (found.found) {
        item = found.item;
        presentedKey = found.key;
        return PeerLookupResult::Found;
    }
    return atAddress == PeerAnswer::OtherKey || found.otherKey ? PeerLookupResult::OtherKey
                                                               : PeerLookupResult::NotFound;
}

}  // namespace

PeerLookupResult resolvePeer(MarlquinHttpClient& client, const PeerLookup& lookup,
                             MarlquinUdpServer::ServerItem& item, std::string& presentedKey) {
    return lookup.pinnedKey.empty() ? firstContact(client, lookup, item, presentedKey)
                                    : pinnedLookup(client, lookup, item, presentedKey);
}
