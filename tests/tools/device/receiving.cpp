/*
 * Carries out a receiver's answer to an offer. acceptOffer reads the offer's files from the store
 * of offers, points them at the chosen folder, keeps task and files in the receive store, tells
 * the sender yes, removes the offer and starts the task; a refusal is split into dropOffer and
 * tellRefusal. Every answer reaches the sender through one HTTP notice whose only success is
 * status 200.
 */
#include "tests/tools/device/receiving.h"

#include "bridge/expmarlquinhttpclient.h"
#include "bridge/exptransfertaskdb.h"
#include "bridge/taskmgr.h"
#include "core/util/fileurl.h"
#include "core/util/stringutil.h"
#include "engine/urlbookmarks.h"

namespace {

bool sendAnswer(const ExpTransferTask& offer, bool accept, std::string& error) {
    ExpMarlquinHttpClient client;
    const ExpMarlquinHttpClientResult result =
        client.sendTaskRecvNotifToIp(offer.ip(), offer.port(), offer.pwd(), offer.uid(), accept);
    if (result.status() == 200) {
        return true;
    }
    // Any other status becomes the error text, with the status and the response body.
    error =
        stringFormat("Remote error, return %d. error: %s", result.status(), result.str().c_str());
    return false;
}

}  // namespace

bool chooseSaveFolder(ExpTransferTask& task, ExpTransferFileList& files, const std::string& folder,
                      std::string& error) {
    const std::string folderUrl = fileurl::fromPath(folder);
    bool ok = true;
    // Like the interface, the folder is used also when its bookmark fails.
    if (!saveUrlBookmark(folderUrl, task.uid(), task.uid(), BookmarkSide::Receive)) {
        error = "The save folder's bookmark could not be saved.";
        ok = false;
    }
    task.setRoot(folderUrl);
    if (!files.setSaveRootUrl(folderUrl)) {
        error = "A file's save place was refused.";
        ok = false;
    }
    return ok;
}

bool storeReceived(const ExpTransferTask& task, const ExpTransferFileList& files,
                   std::string& error) {
    ExpTransferTaskDb received(ExpTransferTaskDb::Direction::Receive);
    if (received.newTask(task, files)) {
        return true;
    }
    error = received.lastErr();
    return false;
}

bool acceptOffer(ExpTransferTask offer, const std::string& folder, std::string& error) {
    ExpTransferTaskDb offers = ExpTransferTaskDb::tmpDb();
    ExpTransferFileList files;
    // Zero files fails this step too; the later steps still run, with the empty list.
    bool ok = offers.filesByTaskId(offer.uid(), files) > 0;
    if (!ok) {
        error = offers.lastErr();
    }
    // Each step sets `error` only when it fails.
    ok = chooseSaveFolder(offer, files, folder, error) && ok;
    ok = storeReceived(offer, files, error) && ok;
    ok = sendAnswer(offer, true, error) && ok;
    if (!offers.removeTaskByTaskId(offer.uid())) {
        error = offers.lastErr();
        ok = false;
    }
    // The start runs whether or not any step failed, and its outcome does not enter the result.
    TaskMgr::startTaskWithTid(offer.uid(), offer.fromMe() != 0);
    return ok;
}

bool dropOffer(const ExpTransferTask& offer, std::string& error) {
    ExpTransferTaskDb offers = ExpTransferTaskDb::tmpDb();
    if (!offers.removeTaskByTaskId(offer.uid())) {
        error = offers.lastErr();
        return false;
    }
    return true;
}

bool tellRefusal(const ExpTransferTask& offer, std::string& error) {
    return sendAnswer(offer, false, error);
}
