#pragma once

#include "core/records/transfertask.h"

#include <cstdint>
#include <string>

// One task row, filled when it is fetched (TaskMgr::taskAtIdx): texts ready
// to show and the numbers the row's controls need.
struct TaskMgrTaskItem {
    std::string uid;
    bool fromMe = false;
    // The peer's name with its address: "Name (ip)", or "Name (ip:port)"
    // when the peer is not on the default port. A name longer than a row
    // shows is cut (core/util/shorttext.h).
    std::string name;
    // Local time, "%Y-%m-%d %H:%M:%S".
    std::string created;
    // 0 while a file is unfinished; then -1 when any failed, else 1.
    int32_t status = 0;
    // Percent of finished files.
    int32_t progress = 0;
    // "Files: done / total", with ", n failed" when files failed.
    std::string progressDesc;
    bool running = false;
    // Whether the row's start action is allowed: a received task that does
    // not run and has unfinished or failed files.
    bool startable = false;
    // The error of a task that finished with failures, else "".
    std::string error;
    // The task's `root`: for a received task the save folder's URL.
    std::string saveRoot;

    // The row of `task` as the engine holds it.
    static TaskMgrTaskItem fromTask(const TransferTask& task, bool running);
};
