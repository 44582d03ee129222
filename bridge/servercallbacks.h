#pragma once

#include "bridge/servermodelblocks.h"
#include "core/records/serverinfo.h"
#include "core/records/sharefile.h"
#include "core/records/transferfile.h"
#include "core/records/transfertask.h"
#include "core/server/marlquinhttpserver.h"

#include <string>
#include <vector>

// What this device does with the peer requests that the HTTPS server leaves
// to it. The server runs these on its workers, several at once (the start
// failure on its own thread), so each body keeps no state of its own.
//
// Ids and records arrive from peers: every body that takes one checks each
// id with isValidId and reads a peer's records in their peer form only, so
// nothing a peer sends names a path or plants a save place, a file location
// or a status; a request that fails the check changes nothing.
namespace servercallbacks {

// The interface's blocks held by four of the callbacks.
struct EventBlocks {
    OnHttpFailedBlock onHttpFailed;
    OnRecvTaskBlock onRecvTask;
    OnRecvNotifBlock onRecvNotif;
    OnShareTaskCreatedBlock onShareTaskCreated;
};

// Sets the ten callback slots of `server`, in slot order. The server must
// not be listening.
void install(MarlquinHttpServer& server, EventBlocks blocks);

// The bodies, one per slot (except the file reader, which is the send
// side's own, and the start failure, which only calls its block).

// The thumbnail at `thumb` (a file URL or a plain path) with `mime` as its
// type ("image/jpeg" when empty).
MarlquinHttpServer::OnReadThumbResult readThumb(const std::string& thumb, const std::string& mime);
// Keeps an offer in the store of offers and tells the interface. An offer
// the store refuses (two files with one id, say), or whose task or file ids
// are not well-formed, is never shown: the result holds the reason, which
// the sender is answered with.
MarlquinHttpServer::OnRecvTaskResult recvTask(const TransferTask& task,
                                              const std::vector<TransferFile>& files,
                                              const OnRecvTaskBlock& block);
// A peer's status of a file of a task this device sends, for the next flush.
void recvProgress(const std::string& tid, const std::string& fid, const TransferFileStatus& status);
// A peer answered an offer: tells the interface, then, when refused, queues
// the removal of the sent task by its key (the row is looked up when the
// removal runs, so rows that move meanwhile cannot make it hit another task).
void recvNotif(const TransferTask& task, bool accepted, const OnRecvNotifBlock& block);
// The receiving peer started or stopped pulling one of this device's tasks.
void startTask(const std::string& tid);
void stopTask(const std::string& tid);
// Appends the record of one shared file to the files of the new send task `tid`.
void shareReq(const std::string& tid, const ShareFile& share, std::vector<TransferFile>& files);
// The interface's text for a share request of `requester`.
std::string shareTaskCreatedMessage(const ServerInfo& requester);

}  // namespace servercallbacks
