/*
 * Answers transfer offers. Accepting stores the task as received, and refusing discards it. Either
 * way the offer leaves the temporary task store before the answer goes out over HTTP through a
 * client limited to the given time.
 */
#include "ui/models/acceptoffer.h"

#include "bridge/expmarlquinhttpclient.h"
#include "bridge/exptransferfilelist.h"
#include "bridge/exptransfertask.h"
#include "bridge/exptransfertaskdb.h"
#include "ui/models/storereceivedtask.h"

void answerOffer(const ExpTransferTask& task, bool accept, int32_t timeLimitMs) {
    // A new client is made for each answer, with the caller's time limit.
    ExpMarlquinHttpClient client(timeLimitMs);
    client.sendTaskRecvNotifToIp(task.ip(), task.port(), task.pwd(), task.uid(), accept);
}

void refuseOffer(const ExpTransferTask& task, int32_t timeLimitMs) {
    // Off the store first: a sender slow to take the answer must not keep
    // the offer's place from the next one.
    ExpTransferTaskDb::tmpDb().removeTaskByTaskId(task.uid());
    answerOffer(task, false, timeLimitMs);
}

std::optional<QString> acceptOffer(ExpTransferTask& task, const std::string& folderUrl,
                                   int32_t timeLimitMs) {
    ExpTransferFileList files;
    ExpTransferTaskDb::tmpDb().filesByTaskId(task.uid(), files);
    // Files are read from the temporary store before storing. A store error turns the accept into
    // a refusal and returns the error text.
    if (std::optional<QString> error = storeReceivedTask(folderUrl, task, files)) {
        refuseOffer(task, timeLimitMs);
        return error;
    }
    // The offer is removed before the answer is sent, for the same reason as in refuseOffer.
    ExpTransferTaskDb::tmpDb().removeTaskByTaskId(task.uid());
    answerOffer(task, true, timeLimitMs);
    return std::nullopt;
}
