#include "engine/taskstop.h"

#include "core/client/marlquinhttpclient.h"
#include "core/store/transfertaskdb.h"
#include "engine/engineglobals.h"
#include "engine/tasktable.h"

namespace {

// A peer notice, off the job queue: a sender that is slow or never answers
// holds neither the engine's jobs nor its shutdown. Only the device the task
// is pinned to hears it, with the task's password.
void sendStopRequest(MarlquinHttpClient& client, const TransferTask& task) {
    std::string pinned;
    if (!TransferTaskDb(TransferTaskDb::Direction::Receive).readPeerKey(task.uid, pinned)) {
        return;
    }
    // A sender that cannot be reached or refuses changes nothing here.
    client.sendStopTask(PeerAddr{task.ip, task.port, task.pwd, pinned}, task.uid);
}

void runStopTask(Engine& eng, const TaskKey& key) {
    TaskLock lock(eng.table());
    const int32_t row = findTaskRow(lock, key);
    if (row < 0) {
        return;
    }
    TaskEntry& entry = *findTaskEntry(lock, key);
    dropTaskHandler(eng, lock, entry);
    sortFilesInFileOrder(entry.files);
    postUIUpdates(eng, lock,
                  {UIUpdate::taskRowChanged(row),
                   UIUpdate::allFileRowsChanged(row, static_cast<int32_t>(entry.files.size()))});
    if (entry.task.from_me != 0) {
        return;
    }
    eng.peerNotices().post(
        [task = entry.task](MarlquinHttpClient& client) { sendStopRequest(client, task); });
}

}  // namespace

void tasksmgr_stopTask(Engine& eng, const TaskKey& key) {
    eng.taskQueue().post([&eng, key] { runStopTask(eng, key); }, 0);
}

void tasksmgr_stopTask(const TaskKey& key) {
    tasksmgr_stopTask(engine(), key);
}

void dropTaskHandler(Engine& eng, const TaskLock& /*held*/, TaskEntry& entry) {
    if (!entry.handler) {
        return;
    }
    // The handle goes first: a job that sees its transfer aborted must
    // already find its run ended, or it would take the abort for a failure.
    entry.handler.reset();
    eng.clientPool().abortOrphans();
}
