#pragma once

#include "core/client/marlquinhttpclient.h"
#include "core/discovery/marlquinudpserver.h"
#include "core/records/transfertask.h"

#include <functional>
#include <string>
#include <vector>

// Finding the device that sends a received task.

// The entries of the discovery table that belong to a device id, ascending
// by entry id (the entry heard from least recently first). The engine is
// handed one at its start (EngineConfig::peerCandidates).
using PeerCandidatesFn =
    std::function<std::vector<MarlquinUdpServer::ServerItem>(const std::string& uid)>;

// Finds the sender of `task`: first at the task's stored address, then at
// each candidate in order, stopping early when the client is cancelled. A
// device counts only when its GET "/" names the task's `remote_uid`, so a
// device that took over an address (or a stale table entry) is never used.
// Each address is first asked without a password: a device that has none
// answers as it is, and one that is not the sender is passed over before it
// ever sees the task's password. With a `pinnedKey` every question goes only
// to a device presenting that key, so another device, whatever it answers,
// hears nothing at all. True, with `item` filled and the key the sender
// presented in `presentedKey`, when the sender answered: at the stored
// address `item` holds that address and the record the sender answered (its
// real password included); from a candidate it is a copy of the candidate
// entry.
bool resolvePeer(MarlquinHttpClient& client, const TransferTask& task, const std::string& pinnedKey,
                 const PeerCandidatesFn& candidates, MarlquinUdpServer::ServerItem& item,
                 std::string& presentedKey);
