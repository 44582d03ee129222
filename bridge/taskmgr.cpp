#include "bridge/taskmgr.h"

#include "bridge/servermodel.h"
#include "core/store/sharefilesdb.h"
#include "engine/engineglobals.h"
#include "engine/taskremove.h"
#include "engine/taskstart.h"
#include "engine/taskstop.h"
#include "engine/tasktable.h"

#include <mutex>
#include <vector>

namespace {

// The key listed at `row`, or none when the row is out of range.
std::optional<TaskKey> keyAtRow(const std::unique_lock<std::mutex>& lock, int32_t row) {
    const std::vector<TaskKey>& rows = taskRows(lock);
    if (row < 0 || static_cast<size_t>(row) >= rows.size()) {
        return std::nullopt;
    }
    return rows[static_cast<size_t>(row)];
}

// The entry listed at `row`, or null when the row is out of range.
const TaskEntry* entryAtRow(const std::unique_lock<std::mutex>& lock, int32_t row) {
    const std::optional<TaskKey> key = keyAtRow(lock, row);
    return key ? findTaskEntry(lock, *key) : nullptr;
}

}  // namespace

void TaskMgr::globalInit(const EngineConfig& config) {
    taskmgr_init(config);
}

void TaskMgr::shutdown() {
    // Peer requests post into the engine: no server may run once it is gone.
    ServerModel::stop();
    taskmgr_shutdown();
    ShareFilesDb::close();
}

void TaskMgr::startTaskWithTid(const std::string& tid, bool isFromMe) {
    tasksmrg_startTask(TaskKey{tid, isFromMe});
}

void TaskMgr::stopTaskWithTid(const std::string& tid, bool isFromMe) {
    tasksmgr_stopTask(TaskKey{tid, isFromMe});
}

void TaskMgr::updateRunningStatusWithTid(const std::string& tid, bool isFromMe,
                                         const std::string& fid,
                                         const ExpTransferFileStatus& status) {
    statusCommitter().takePeerReport(TaskKey{tid, isFromMe}, fid, status.p());
}

int32_t TaskMgr::taskCount() {
    std::unique_lock lock(taskMutex);
    return static_cast<int32_t>(taskRows(lock).size());
}

int32_t TaskMgr::taskIdxByTid(const std::string& tid, bool isFromMe) {
    std::unique_lock lock(taskMutex);
    return findTaskRow(lock, TaskKey{tid, isFromMe});
}

std::optional<TaskMgrTaskItem> TaskMgr::taskAtIdx(int32_t row) {
    // Copied under the lock, built after it.
    TransferTask task;
    bool running = false;
    {
        std::unique_lock lock(taskMutex);
        const TaskEntry* entry = entryAtRow(lock, row);
        if (entry == nullptr) {
            return std::nullopt;
        }
        task = entry->task;
        running = entry->isRunning();
    }
    return TaskMgrTaskItem::fromTask(task, running);
}

int32_t TaskMgr::filesCountOfTaskIdx(int32_t row) {
    std::unique_lock lock(taskMutex);
    const TaskEntry* entry = entryAtRow(lock, row);
    return entry == nullptr ? 0 : static_cast<int32_t>(entry->files.size());
}

std::optional<TaskMgrFileItem> TaskMgr::taskFileAtTaskIdx(int32_t row, int32_t file) {
    TransferFile record;
    bool fromMe = false;
    bool running = false;
    // Built after the lock is released: a received file's row looks at disk.
    {
        std::unique_lock lock(taskMutex);
        const TaskEntry* entry = entryAtRow(lock, row);
        if (entry == nullptr || file < 0 || static_cast<size_t>(file) >= entry->files.size()) {
            return std::nullopt;
        }
        record = entry->files[static_cast<size_t>(file)];
        fromMe = entry->task.from_me != 0;
        running = entry->isRunning();
    }
    return TaskMgrFileItem::fromFile(record, fromMe, running);
}

void TaskMgr::loadTaskFilesOfTaskIdx(int32_t row, TaskMgrDoneBlock done) {
    std::unique_lock lock(taskMutex);
    const std::optional<TaskKey> key = keyAtRow(lock, row);
    if (!key) {
        return;
    }
    // By key: rows may move before the job runs.
    taskQueue().post(
        [key = *key, done = std::move(done)] {
            {
                std::unique_lock jobLock(taskMutex);
                loadTaskFiles(jobLock, key);
            }
            if (done) {
                done();
            }
        },
        0);
}

void TaskMgr::registerUICallbackWithHandler(const ExpCallBackHandler& owner,
                                            TaskMgrUICallbackBlock callback) {
    if (!owner.p() || !callback) {
        return;
    }
    uiCallbacks().add(owner.p(), [callback = std::move(callback)](UIUpdate update) {
        callback(TaskMgrUIUpdate::from(update));
    });
}

void TaskMgr::removeTaskAt(int32_t row, TaskMgrResultBlock after) {
    std::optional<TaskKey> key;
    {
        std::unique_lock lock(taskMutex);
        key = keyAtRow(lock, row);
    }
    if (!key) {
        // Nothing to remove is no failure: the row went while the interface
        // still showed it. Told from the job thread like every result.
        taskQueue().post(
            [after = std::move(after)] {
                if (after) {
                    after(true, std::string());
                }
            },
            0);
        return;
    }
    // The task is removed by its key wherever its row is when the job runs.
    tasksmgr_removeTask(*key, std::move(after));
}

void TaskMgr::removeTaskWithTid(const std::string& tid, bool isFromMe, TaskMgrResultBlock after) {
    tasksmgr_removeTask(TaskKey{tid, isFromMe}, std::move(after));
}

void TaskMgr::clearTasksTodo(TaskMgrResultBlock after) {
    tasksmgr_clearTasks(std::move(after));
}
