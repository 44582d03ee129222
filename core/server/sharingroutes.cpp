#include "core/server/sharingroutes.h"

#include "core/json/jsonvalue.h"
#include "core/server/marlquinhttpserver.h"
#include "core/server/peerbodies.h"
#include "core/server/peerexchange.h"
#include "core/server/routesupport.h"
#include "core/store/sharefilesdb.h"
#include "core/store/transfertaskdb.h"
#include "core/util/idcheck.h"

#include <unordered_set>
#include <vector>

namespace sharingroutes {

void shareThumb(const MarlquinHttpServer& server, const PeerRequest& req, PeerResponse& res) {
    const std::string& uid = req.pathId(0);
    ShareFile share;
    // The sharing switch is not consulted here.
    if (!isValidId(uid) || !ShareFilesDb::fileByUid(uid, share)) {
        res.fail(404, routesupport::kInvalidFile);
        return;
    }
    routesupport::answerThumbnail(server, share.thumb, req.mime, res);
}

void shareFiles(const MarlquinHttpServer&, const PeerRequest&, PeerResponse& res) {
    JsonValue list = JsonValue::newArray();
    if (ShareFilesDb::enabled()) {
        std::vector<ShareFile> shares;
        ShareFilesDb::files(shares);
        for (const ShareFile& share : shares) {
            list.append(share.toJson());
        }
    }
    res.setJson(list);
}

void shareReq(const MarlquinHttpServer& server, const PeerRequest& req, PeerResponse& res) {
    // Decided before the body is even read.
    if (!ShareFilesDb::enabled()) {
        res.fail(403, "The sharing function has been disabled.");
        return;
    }
    const peerbodies::ShareReq request = peerbodies::parseShareReq(req.body);
    if (!request.wellFormed) {
        res.fail(500, "Invalid Request.");
        return;
    }
    const ServerInfo& requester = request.requester;
    // Addressed to where the request came from, whatever the record says.
    TransferTask task(req.remoteAddr, requester.port, requester.uid, requester.name,
                      requester.type);
    std::vector<TransferFile> files;
    // Each item once, however often it is named: a request must not cost
    // more than the share list holds.
    std::unordered_set<std::string> named;
    for (const std::string& fid : request.fids) {
        ShareFile share;
        // Unknown items, and ids that could name none, are skipped silently.
        if (!named.insert(fid).second || !isValidId(fid) || !ShareFilesDb::fileByUid(fid, share)) {
            continue;
        }
        server.onShareReq(task.uid, share, files);
    }
    if (files.empty()) {
        res.fail(500, "Invalid Request(no files).");
        return;
    }
    TransferTaskDb store(TransferTaskDb::Direction::Send);
    ShareRequestTasks& notBegun = server.shareRequestTasks();
    if (!notBegun.reserve(task.uid, req.remoteAddr, ShareRequestTasks::Clock::now(), store)) {
        res.fail(429, "Too many share requests are waiting to be downloaded.");
        return;
    }
    if (!store.newTask(task, files)) {
        notBegun.release(task.uid);
        res.fail(500, store.lastErr());
        return;
    }
    notBegun.stored(task.uid, store);
    res.setJson(task.remoteView().toJson(files));
    server.onShareTaskCreated(req.remoteAddr, requester);
}

}  // namespace sharingroutes
