#pragma once

#include "core/client/marlquinhttpclient.h"
#include "core/discovery/marlquinudpserver.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Asking many candidates for one device side by side, so that those that
// never answer cost the search one question's limit, not one each.

struct CandidateSearch {
    // In the order they are to be asked.
    std::vector<MarlquinUdpServer::ServerItem> candidates;
    // The device sought and the key it must present.
    std::string uid;
    std::string pinnedKey;
    size_t atOnce = 1;
    int32_t askTimeLimitMs = 0;
    // No candidate is asked once the search has run this long.
    int32_t searchMs = 0;
};

struct CandidateFound {
    bool found = false;
    // Some candidate presented another key than the pinned one.
    bool otherKey = false;
    // The candidate that answered as the device, and the key it presented.
    MarlquinUdpServer::ServerItem item;
    std::string key;
};

// Asks the candidates in order, up to `atOnce` at a time, each on a client
// of its own and with its own password (see askWhoItIs), until one answers
// as the device. The first to answer so ends the search: the questions
// still open are aborted. Ends as soon as `caller` is cancelled, likewise.
// Returns once every question has ended.
CandidateFound searchCandidates(const MarlquinHttpClient& caller, const CandidateSearch& search);
