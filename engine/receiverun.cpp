#include "engine/receiverun.h"

#include "engine/engineglobals.h"
#include "engine/maxthreads.h"
#include "engine/tasktable.h"

bool isCurrentRun(const TaskLock& held, const ReceiveRun& run) {
    const TaskEntry* entry = findTaskEntry(held, run.key);
    return entry != nullptr && entry->handler != nullptr && entry->handler == run.handle.lock();
}

bool postRunJob(const TaskLock& held, const ReceiveRun& run,
                const MarlquinHttpClientPool::JobFn& job) {
    if (!isCurrentRun(held, run)) {
        return false;
    }
    run.owner->clientPool().post(findTaskEntry(held, run.key)->handler, job, readMaxThreads());
    return true;
}

void commitIfCurrent(const ReceiveRun& run, const std::string& fid,
                     const TransferFileStatus& status) {
    if (run.isCurrent()) {
        run.owner->statusCommitter().commitReceivedFile(run.peerAddr(), run.key, fid, status);
    }
}
