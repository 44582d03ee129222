/*
 * Keeps a received task: the save folder is recorded in the task and its files first, then both go
 * to the receive store; on refusal the task's receive-side bookmarks are removed and the store's
 * last error is returned.
 */
#include "ui/models/storereceivedtask.h"

#include "bridge/exptransferfilelist.h"
#include "bridge/exptransfertask.h"
#include "bridge/exptransfertaskdb.h"
#include "bridge/urlbookmarks.h"
#include "ui/models/choosesavedir.h"

std::optional<QString> storeReceivedTask(const std::string& folderUrl, ExpTransferTask& task,
                                         ExpTransferFileList& files) {
    // Must come before newTask, since the store writes what the task and files hold.
    recordSaveDir(folderUrl, task, files);
    ExpTransferTaskDb received(ExpTransferTaskDb::Direction::Receive);
    if (received.newTask(task, files)) {
        return std::nullopt;
    }
    // The store removed the task folder it made; the bookmark goes too.
    removeUrlBookmarks(task.uid(), BookmarkSide::Receive);
    return QString::fromStdString(received.lastErr());
}
