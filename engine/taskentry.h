#pragma once

#include "core/client/marlquinhttpclientpool.h"
#include "core/records/transferfile.h"
#include "core/records/transfertask.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

// What the engine holds of one task; every field is guarded by the task lock.
struct TaskEntry {
    // The record as last read from its store; `task.st` holds the row's
    // counters as the engine keeps them.
    TransferTask task;
    // Empty until the task's files are loaded once; then kept current in
    // memory, in file order (sorted at load, completion and stop only, so
    // file rows keep their places while a task runs).
    std::vector<TransferFile> files;
    // The running handle: set while the task runs. It owns every client-pool
    // job of the run, so resetting it orphans them.
    std::shared_ptr<MarlquinHttpClientPool::Handler::P> handler;
    // The files whose final status the counters hold: every final file when
    // the files are loaded, the done ones after a start (failed files are
    // tried again). A file's final status counts once; a repeated report of
    // it (a receiver reports its finished files again at each start) counts
    // no more.
    std::set<std::string> countedFinals;

    bool isRunning() const { return handler != nullptr; }
};
