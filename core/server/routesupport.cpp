/*
 * Checks shared by the routes: each one looks something up or checks it, and when it fails it
 * writes a status and a text into `res` and returns false. Ids are checked with isValidId before
 * any store call.
 */
#include "core/server/routesupport.h"

#include "core/server/marlquinhttpserver.h"
#include "core/server/peerexchange.h"
#include "core/store/sharefilesdb.h"
#include "core/util/idcheck.h"

namespace routesupport {

bool findFile(TransferTaskDb& store, const std::string& tid, const std::string& fid,
              TransferFile& file, PeerResponse& res, SentFileCache* cache) {
    if (!isValidId(tid) || !isValidId(fid)) {
        res.fail(404, kInvalidFile);
        return false;
    }
    // Below zero means a failure, zero means not found. The text comes from the store's lastErr
    // even when the cache did the lookup.
    const int found =
        cache != nullptr ? cache->file(store, tid, fid, file) : store.file(tid, fid, file);
    if (found < 0) {
        res.fail(500, store.lastErr());
        return false;
    }
    if (found == 0) {
        res.fail(404, kInvalidFile);
        return false;
    }
    return true;
}

bool findTask(TransferTaskDb& store, const std::string& tid, TransferTask& task,
              PeerResponse& res) {
    if (!isValidId(tid)) {
        res.fail(500, "Invalid task ID.");
        return false;
    }
    // Only a negative result fails here; any other result goes on to the uid check.
    if (store.task(tid, task) < 0) {
        res.fail(500, store.lastErr());
        return false;
    }
    if (task.uid.empty()) {
        res.fail(403, kInvalidTask);
        return false;
    }
    return true;
}

bool shareStillOffered(const TransferFile& file, SharingSwitch sharingSwitch, PeerResponse& res) {
    if (file.shareid.empty()) {
        return true;
    }
    // Consulted also requires the global sharing switch to be on; Ignored checks only that the
    // share entry still exists.
    const bool switchedOff = sharingSwitch == SharingSwitch::Consulted && !ShareFilesDb::enabled();
    if (switchedOff || !ShareFilesDb::isFileUidExists(file.shareid)) {
        res.fail(403, "Invalid Share-File.");
        return false;
    }
    return true;
}

void answerThumbnail(const MarlquinHttpServer& server, const std::string& thumb,
                     const std::string& mime, PeerResponse& res) {
    MarlquinHttpServer::OnReadThumbResult result = server.onReadThumb(thumb, mime);
    // An error result carries its message in `data`, which becomes the body of the 500 answer.
    if (result.error) {
        res.fail(500, std::move(result.data));
        return;
    }
    res.setContent(std::move(result.data), std::move(result.contentType));
}

}  // namespace routesupport
