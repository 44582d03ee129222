#pragma once

#include "core/client/marlquinhttpclient.h"
#include "core/discovery/marlquinudpserver.h"
#include "core/records/transfertask.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Finding the device that sends a received task.

// The entries of the discovery table that belong to a device id, ascending
// by entry id (the entry heard from least recently first). The engine is
// handed one at its start (EngineConfig::peerCandidates).
using PeerCandidatesFn =
    std::function<std::vector<MarlquinUdpServer::ServerItem>(const std::string& uid)>;

// A first contact asks the offer's address this often in all: a sender
// that is busy, or whose connection places are taken for a moment, is
// still reached, and anyone else is never asked.
inline constexpr int32_t kFirstContactAttempts = 6;
// The pause between those attempts: about half a minute in all.
inline constexpr int32_t kFirstContactPauseMs = 5000;
// The limit on each question "who are you" (GET "/"), its connection
// included: a device on the local network answers within milliseconds, so
// one that takes longer is gone, frozen or hostile.
inline constexpr int32_t kAskTimeLimitMs = 3000;
// No candidate is asked once the search has run this long, so a lookup
// ends within it and one question's limit, however many devices announce
// the sender's id.
inline constexpr int32_t kCandidateSearchMs = 6000;
// Candidates asked side by side: each costs a thread and a connection for
// at most one question's limit.
inline constexpr size_t kCandidatesAtOnce = 32;

// The times a lookup may take; tests shorten or widen them.
struct PeerLookupLimits {
    int32_t firstContactAttempts = kFirstContactAttempts;
    int32_t firstContactPauseMs = kFirstContactPauseMs;
    int32_t askTimeLimitMs = kAskTimeLimitMs;
    int32_t candidateSearchMs = kCandidateSearchMs;
};

// What a lookup is given: the task as its start left it (its stored
// address, password and `remote_uid`), the key the task is pinned to (empty
// before its first contact), where candidates come from, and its limits.
struct PeerLookup {
    TransferTask task;
    std::string pinnedKey;
    PeerCandidatesFn candidates;
    PeerLookupLimits limits;
};

enum class PeerLookupResult {
    Found,
    NotFound,
    // Not found, and a device in the sender's place (at its address, or
    // announced under its id) presented another key than the pinned one.
    OtherKey,
};

// Finds the sender of a task. A device counts only when its GET "/" names
// the task's `remote_uid`, and each address is first asked without a
// password: a device that has none answers as it is, and one that is not
// the sender is passed over before it ever sees the task's password.
//
// Before the first contact (no pinned key) only the stored address, the one
// the offer came from, is asked: again after a pause while it does not
// answer as the sender, up to the limit. Whoever answers there is the
// device that made the offer, and its key is the one to pin.
//
// With a pinned key every question goes only to a device presenting it, so
// another device hears nothing at all: first the stored address, then the
// candidates, newest first and side by side, each within the question's
// limit. A candidate whose record holds only the masked password is passed
// over without a question: asked with it, the sender would count a wrong
// password against this device.
//
// Every wait ends early when the client is cancelled. Found: `item` and the
// key the sender presented in `presentedKey` are filled: at the stored
// address `item` holds that address and the record the sender answered
// (its real password included); from a candidate it is a copy of the
// candidate entry.
PeerLookupResult resolvePeer(MarlquinHttpClient& client, const PeerLookup& lookup,
                             MarlquinUdpServer::ServerItem& item, std::string& presentedKey);
