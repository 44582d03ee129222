/*
 * Tells whether a run is still its task's current one, and commits statuses only for such runs.
 */
#include "engine/receiverun.h"

#include "engine/engineglobals.h"
#include "engine/tasktable.h"

bool isCurrentRun(const TaskLock& held, const ReceiveRun& run) {
    const TaskEntry* entry = findTaskEntry(held, run.key);
    // An expired handle locks to null, so a null handler would match it; it is ruled out first.
    return entry != nullptr && entry->handler != nullptr && entry->handler == run.handle.lock();
}

void commitIfCurrent(const ReceiveRun& run, const std::string& fid,
                     const TransferFileStatus& status) {
    if (run.isCurrent()) {
        run.owner->statusCommitter().commitReceivedFile(run.peerAddr(), run.key, fid, status);
    }
}
