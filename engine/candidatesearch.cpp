#include "engine/candidatesearch.h"

#include "engine/peerquestion.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How often the search looks whether its caller was cancelled.
constexpr std::chrono::milliseconds kCancelCheck{50};

// What the askers of one search share.
struct SearchState {
    std::mutex mutex;  // guards every field below
    std::condition_variable askerLeft;
    size_t next = 0;
    size_t askers = 0;
    // Found, cancelled or out of time: nothing more is asked.
    bool over = false;
    // The askers' clients while they ask, so an end can abort their questions.
    std::vector<MarlquinHttpClient*> clients;
    CandidateFound result;

    void endLocked() {
        over = true;
        for (MarlquinHttpClient* client : clients) {
            client->cancel();
        }
    }
};

void askCandidates(const CandidateSearch& search, SearchState& state, Clock::time_point lastAsk) {
    MarlquinHttpClient client;
    // One question per candidate: nothing to keep a connection for.
    client.setKeepConnection(false);
    client.setTotalTimeLimit(search.askTimeLimitMs);
    {
        std::lock_guard lock(state.mutex);
        state.clients.push_back(&client);
    }
    for (;;) {
        size_t index = 0;
        {
            std::lock_guard lock(state.mutex);
            if (state.over || state.next >= search.candidates.size() || Clock::now() >= lastAsk) {
                break;
            }
            index = state.next++;
        }
        const MarlquinUdpServer::ServerItem& candidate = search.candidates[index];
        ServerInfo answered;
        std::string key;
        const PeerAnswer answer = askWhoItIs(
            client, PeerAddr{candidate.ip, candidate.port, candidate.server.pwd, search.pinnedKey},
            search.uid, answered, key);
        std::lock_guard lock(state.mutex);
        state.result.otherKey |= answer == PeerAnswer::OtherKey;
        if (answer == PeerAnswer::Sender && !state.result.found) {
            state.result.found = true;
            state.result.item = candidate;
            state.result.key = key;
            state.endLocked();
        }
    }
    std::lock_guard lock(state.mutex);
    std::erase(state.clients, &client);
    --state.askers;
    state.askerLeft.notify_all();
}

}  // namespace

CandidateFound searchCandidates(const MarlquinHttpClient& caller, const CandidateSearch& search) {
    SearchState state;
    const size_t askers = std::min(std::max<size_t>(search.atOnce, 1), search.candidates.size());
    const Clock::time_point lastAsk = Clock::now() + std::chrono::milliseconds(search.searchMs);
    state.askers = askers;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < askers; ++i) {
        try {
            threads.emplace_back(askCandidates, std::cref(search), std::ref(state), lastAsk);
        } catch (const std::system_error&) {
            // Fewer askers, as many as the system gave.
            std::lock_guard lock(state.mutex);
            state.askers -= askers - i;
            break;
        }
    }
    {
        std::unique_lock lock(state.mutex);
        while (state.askers > 0) {
            if (caller.isCancelled() && !state.over) {
                state.endLocked();
            }
            state.askerLeft.wait_for(lock, kCancelCheck);
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return state.result;
}
