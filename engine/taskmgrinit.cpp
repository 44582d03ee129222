#include "engine/taskmgrinit.h"

#include "core/server/sharerequesttasks.h"
#include "core/store/transfertaskdb.h"
#include "engine/engineglobals.h"
#include "engine/sendbookmarksupgrade.h"
#include "engine/setasidetasks.h"
#include "engine/tasktable.h"
#include "platform/qtmainthread.h"

#include <set>
#include <string>
#include <vector>

namespace {

// How long the removal of one left-over offer may retry a busy directory.
constexpr int kOfferRemovalTimeoutMs = 200;

}  // namespace

void removeLeftoverOffers() {
    TransferTaskDb offers(TransferTaskDb::Direction::Receive, TransferTaskDb::tmpRootDir());
    for (const std::string& tid : offers.taskIds()) {
        offers.removeTask(tid, kOfferRemovalTimeoutMs);
    }
}

void removeLeftoverShareTasks() {
    TransferTaskDb sent(TransferTaskDb::Direction::Send);
    ShareRequestTasks::removeLeftovers(sent);
}

void taskmgr_init(const EngineConfig& config) {
    // Before any server or download thread makes a thumbnail.
    platform::claimQtMainThread();
    removeLeftoverOffers();
    removeLeftoverShareTasks();
    upgradeSendBookmarks();
    Engine& eng = engine();
    eng.start(config);
    // Off the interface's thread: a sweep may walk a large folder.
    eng.taskQueue().post([&eng] { finishInterruptedRemovals([&eng] { return eng.isStopping(); }); },
                         0);
    eng.taskQueue().post([&eng] { loadStoredTasksInto(eng); }, 0);
}

void loadStoredTasks() {
    loadStoredTasksInto(engine());
}

void loadStoredTasksInto(Engine& eng) {
    // The stores are read before the lock is taken, so the interface can
    // read the (still empty or old) table meanwhile.
    std::vector<TransferTask> tasks;
    TransferTaskDb(TransferTaskDb::Direction::Send).tasks(tasks);
    TransferTaskDb(TransferTaskDb::Direction::Receive).tasks(tasks);
    sortTasksNewestFirst(tasks);

    TaskLock lock(eng.table());
    std::vector<TaskKey>& rows = lock.rows();
    std::map<TaskKey, TaskEntry>& entries = lock.entries();
    rows.clear();
    // Two task directories whose manifests name the same task would make
    // one key twice; the first (newest) one is listed.
    std::set<TaskKey> listed;
    for (TransferTask& task : tasks) {
        TaskKey key{task.uid, task.from_me != 0};
        if (!listed.insert(key).second) {
            continue;
        }
        entries[key].task = std::move(task);
        rows.push_back(std::move(key));
    }
    postUIUpdate(eng, lock, UIUpdate::reloadAll());
}

void taskmgr_shutdown() {
    shutdownEngineGlobals();
}
