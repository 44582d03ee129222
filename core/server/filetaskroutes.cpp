#include "core/server/filetaskroutes.h"

#include "core/records/serverinfo.h"
#include "core/server/marlquinhttpserver.h"
#include "core/server/offerbounds.h"
#include "core/server/peerbodies.h"
#include "core/server/peerexchange.h"
#include "core/server/peerlimits.h"
#include "core/server/routesupport.h"
#include "core/util/idcheck.h"

#include <algorithm>
#include <memory>
#include <mutex>

using namespace routesupport;

namespace {

constexpr int kRemoveTimeoutMs = 200;

// One buffer per worker thread, made on its first read and kept while the
// worker lives: a worker serves one request at a time, so it needs no lock.
// Left unfilled, so a worker that only ever reads small files keeps only
// the pages those reads wrote in memory, not all 10 MiB.
char* chunkBuffer() {
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer) {
        buffer.reset(new char[MarlquinHttpServer::kChunkSize]);
    }
    return buffer.get();
}

TransferTaskDb sendStore() {
    return TransferTaskDb(TransferTaskDb::Direction::Send);
}

// Never destroyed: server workers may still read while the process exits.
SentFileCache& sentFiles() {
    static SentFileCache* const cache = new SentFileCache;
    return *cache;
}

// Why an offer from `address` finds no place among those waiting for the
// user's answer, or null when it finds one.
const char* noWaitingPlace(const std::string& address) {
    using namespace peerlimits;
    TransferTaskDb offers(TransferTaskDb::Direction::Receive, TransferTaskDb::tmpRootDir());
    const std::vector<std::string> waiting = offers.taskIds();
    if (waiting.size() >= kMaxWaitingOffers) {
        return "Too many offers are waiting for an answer.";
    }
    size_t fromAddress = 0;
    for (const std::string& tid : waiting) {
        TransferTask offer;
        if (offers.task(tid, offer) == 1 && offer.ip == address) {
            ++fromAddress;
        }
    }
    if (fromAddress >= kMaxWaitingOffersPerAddress) {
        return "Too many offers from this address are waiting for an answer.";
    }
    return nullptr;
}

// Every id of an offer later names a directory or a file of the store.
bool offerIdsValid(const peerbodies::TaskOffer& offer) {
    return isValidId(offer.task.uid) &&
           std::all_of(offer.files.begin(), offer.files.end(), [](const TransferFile& file) {
               return isValidId(file.uid) && isValidId(file.tid);
           });
}

// "/task/recv/start" and "/task/recv/stop": notices about a task this device sends.
void taskNotice(const MarlquinHttpServer::OnTaskNoticeFn& notice, const PeerRequest& req,
                PeerResponse& res) {
    const std::string tid = peerbodies::parseTaskId(req.body);
    TransferTaskDb store = sendStore();
    TransferTask task;
    if (!findTask(store, tid, task, res)) {
        return;
    }
    notice(tid);
}

}  // namespace

namespace filetaskroutes {

void fileRead(const MarlquinHttpServer& server, const PeerRequest& req, PeerResponse& res) {
    const peerbodies::FileRead read = peerbodies::parseFileRead(req.body);
    TransferTaskDb store = sendStore();
    TransferFile file;
    if (!findFile(store, read.tid, read.fid, file, res, &sentFiles()) ||
        !shareStillOffered(file, SharingSwitch::Consulted, res)) {
        return;
    }
    // Pulled: from now on the task is the requester's like any other.
    server.shareRequestTasks().begun(read.tid, store);
    // The callback joins the subpath to the shared folder: a path that could
    // lead out of it never gets there.
    if (!peerbodies::isSafeSubpath(read.subpath)) {
        res.fail(403, "Invalid Subpath.");
        return;
    }
    char* buffer = chunkBuffer();
    MarlquinHttpServer::OnReadFileResult result = server.onReadFile(
        read.tid, file, read.subpath, read.offset, buffer, MarlquinHttpServer::kChunkSize);
    if (result.error) {
        res.fail(500, std::move(result.text));
        return;
    }
    if (result.isDirectory) {
        // A listing is always complete in one answer.
        res.addHeader("X-EOF", "1");
        res.setContent(std::move(result.text), "inode/directory");
        return;
    }
    if (result.size < 0 || result.size > MarlquinHttpServer::kChunkSize ||
        (result.chunk && result.chunk->length() != result.size)) {
        res.fail(500, "Invalid chunk size.");
        return;
    }
    if (result.eof) {
        res.addHeader("X-EOF", "1");
    }
    if (result.chunk) {
        res.setFileContent(std::move(result.chunk), "application/octet-stream");
        return;
    }
    // Only a reader that had no open chunk to give (not a regular file)
    // fills the buffer.
    res.setContent(std::string(buffer, static_cast<size_t>(result.size)),
                   "application/octet-stream");
}

void fileThumb(const MarlquinHttpServer& server, const PeerRequest& req, PeerResponse& res) {
    TransferTaskDb store = sendStore();
    TransferFile file;
    // The sharing switch is not consulted: a peer that already holds the task
    // still sees its thumbnails.
    if (!findFile(store, req.pathId(0), req.pathId(1), file, res) ||
        !shareStillOffered(file, SharingSwitch::Ignored, res)) {
        return;
    }
    answerThumbnail(server, file.thumb, req.mime, res);
}

void taskRecv(const MarlquinHttpServer& server, const PeerRequest& req, PeerResponse& res) {
    peerbodies::TaskOffer offer = peerbodies::parseTaskOffer(req.body);
    if (!offerIdsValid(offer)) {
        res.fail(403, kInvalidTask);
        return;
    }
    if (offer.task.local_uid != ServerInfo::me().uid) {
        res.fail(403, kInvalidTarget);
        return;
    }
    if (const char* problem = offerbounds::taskProblem(offer.task, offer.files)) {
        res.fail(413, problem);
        return;
    }
    // Seen from here the task comes in, from the address it was sent from;
    // its port and password stay as sent: they lead back to the sender.
    offer.task.from_me = 0;
    offer.task.ip = req.remoteAddr;
    // Offers are counted and kept one at a time, so that two arriving
    // together cannot both take the last free place.
    static std::mutex offersMutex;
    std::lock_guard lock(offersMutex);
    if (const char* full = noWaitingPlace(offer.task.ip)) {
        res.fail(503, full);
        return;
    }
    MarlquinHttpServer::OnRecvTaskResult kept = server.onRecvTask(offer.task, offer.files);
    if (kept.error) {
        res.fail(500, std::move(kept.text));
    }
}

void taskRecvNotif(const MarlquinHttpServer& server, const PeerRequest& req, PeerResponse& res) {
    const peerbodies::Notif notif = peerbodies::parseNotif(req.body);
    TransferTaskDb store = sendStore();
    TransferTask task;
    if (!findTask(store, notif.tid, task, res)) {
        return;
    }
    if (task.local_uid != ServerInfo::me().uid) {
        res.fail(403, kInvalidTarget);
        return;
    }
    if (!notif.accept) {
        // A refused offer leaves no trace; a failed removal changes nothing
        // for the peer, so it is not reported.
        store.removeTask(notif.tid, kRemoveTimeoutMs);
    }
    server.onRecvNotif(task, notif.accept);
}

void taskRecvProgress(const MarlquinHttpServer& server, const PeerRequest& req, PeerResponse& res) {
    const peerbodies::Progress progress = peerbodies::parseProgress(req.body);
    TransferTaskDb store = sendStore();
    TransferFile file;
    // Only a file of a task this device sends gets a status written.
    if (!findFile(store, progress.tid, progress.fid, file, res)) {
        return;
    }
    // A failed write only delays the row's update; the callback still runs.
    store.saveFileStatus(progress.tid, progress.fid, progress.status);
    server.onRecvProgress(progress.tid, progress.fid, progress.status);
}

void taskRecvStart(const MarlquinHttpServer& server, const PeerRequest& req, PeerResponse& res) {
    taskNotice(server.onStartTask, req, res);
}

void taskRecvStop(const MarlquinHttpServer& server, const PeerRequest& req, PeerResponse& res) {
    taskNotice(server.onStopTask, req, res);
}

}  // namespace filetaskroutes
