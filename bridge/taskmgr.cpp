#include "bridge/taskmgr.h"

#include "bridge/servermodel.h"
#include "core/store/sharefilesdb.h"
#include "engine/engine.h"
#include "engine/taskremove.h"
#include "engine/taskrows.h"
#include "engine/taskstart.h"
#include "engine/taskstop.h"

void TaskMgr::globalInit(const EngineConfig& config) {
    EngineConfig started = config;
    if (!started.peerCandidates) {
        // A received task whose sender moved is looked for among the devices
        // discovery knows.
        started.peerCandidates = ServerModel::discoveredEntriesOf;
    }
    taskmgr_init(started);
}

void TaskMgr::shutdown() {
    // Peer requests post into the engine: no server may run once it is gone.
    ServerModel::stop();
    taskmgr_shutdown();
    ShareFilesDb::close();
}

void TaskMgr::startTaskWithTid(const std::string& tid, bool isFromMe) {
    tasksmrg_startTask(engine(), TaskKey{tid, isFromMe});
}

void TaskMgr::stopTaskWithTid(const std::string& tid, bool isFromMe) {
    tasksmgr_stopTask(engine(), TaskKey{tid, isFromMe});
}

void TaskMgr::updateRunningStatusWithTid(const std::string& tid, bool isFromMe,
                                         const std::string& fid,
                                         const ExpTransferFileStatus& status) {
    engine().statusCommitter().takePeerReport(TaskKey{tid, isFromMe}, fid, status.p());
}

int32_t TaskMgr::taskCount() {
    return taskRowCount();
}

int32_t TaskMgr::taskIdxByTid(const std::string& tid, bool isFromMe) {
    return taskRowOf(TaskKey{tid, isFromMe});
}

std::optional<TaskMgrTaskItem> TaskMgr::taskAtIdx(int32_t row) {
    // Copied under the lock, built after it.
    const std::optional<TaskRowCopy> copy = taskAtRow(row);
    if (!copy) {
        return std::nullopt;
    }
    return TaskMgrTaskItem::fromTask(copy->task, copy->running);
}

int32_t TaskMgr::filesCountOfTaskIdx(int32_t row) {
    return fileCountAtRow(row);
}

std::optional<TaskMgrFileItem> TaskMgr::taskFileAtTaskIdx(int32_t row, int32_t file) {
    // Built after the lock is released: a received file's row looks at disk.
    const std::optional<FileRowCopy> copy = fileAtRow(row, file);
    if (!copy) {
        return std::nullopt;
    }
    return TaskMgrFileItem::fromFile(copy->file, copy->fromMe, copy->running);
}

void TaskMgr::loadTaskFilesOfTaskIdx(int32_t row, TaskMgrDoneBlock done) {
    const std::optional<TaskKey> key = taskKeyAtRow(row);
    if (!key) {
        return;
    }
    // By key: rows may move before the job runs.
    tasksmgr_loadTaskFiles(engine(), *key, std::move(done));
}

void TaskMgr::registerUICallbackWithHandler(const ExpCallBackHandler& owner,
                                            TaskMgrUICallbackBlock callback) {
    if (!owner.p() || !callback) {
        return;
    }
    engine().uiCallbacks().add(owner.p(), [callback = std::move(callback)](UIUpdate update) {
        callback(TaskMgrUIUpdate::from(update));
    });
}

void TaskMgr::removeTaskAt(int32_t row, TaskMgrResultBlock after) {
    const std::optional<TaskKey> key = taskKeyAtRow(row);
    if (!key) {
        // Nothing to remove is no failure: the row went while the interface
        // still showed it. Told from the job thread like every result.
        engine().taskQueue().post(
            [after = std::move(after)] {
                if (after) {
                    after(true, std::string());
                }
            },
            0);
        return;
    }
    // The task is removed by its key wherever its row is when the job runs.
    tasksmgr_removeTask(engine(), *key, std::move(after));
}

void TaskMgr::removeTaskWithTid(const std::string& tid, bool isFromMe, TaskMgrResultBlock after) {
    tasksmgr_removeTask(engine(), TaskKey{tid, isFromMe}, std::move(after));
}

void TaskMgr::clearTasksTodo(TaskMgrResultBlock after) {
    tasksmgr_clearTasks(engine(), std::move(after));
}
