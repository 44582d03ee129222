#pragma once

#include "core/client/marlquinhttpclient.h"
#include "core/records/serverinfo.h"

#include <string>

// The lookup's one question to a device: who are you (GET "/").

enum class PeerAnswer {
    // It answered as the device asked for.
    Sender,
    // No answer, or one of another device.
    NotSender,
    // It presented another key than the pinned one and heard nothing.
    OtherKey,
};

// Asks the device at `peer`'s address (only one presenting `peer.keyPin`,
// when set) who it is: first without a password, then, when that is
// refused with 401, with `peer.pwd`. Sender when it answers as `uid`, with
// the record it answered in `answered` and its key in `presentedKey`.
PeerAnswer askWhoItIs(MarlquinHttpClient& client, const PeerAddr& peer, const std::string& uid,
                      ServerInfo& answered, std::string& presentedKey);
