#pragma once

#include "core/records/transferfile.h"

#include <cstdint>
#include <string>

// One file row of a task, filled when it is fetched
// (TaskMgr::taskFileAtTaskIdx).
struct TaskMgrFileItem {
    std::string uid;
    std::string tid;
    bool fromMe = false;
    // 0 unfinished, 1 done, -1 failed.
    int32_t status = 0;
    // The error of a failed file, else "".
    std::string error;
    // Bytes done and the file's size as size texts; the size is "-" when 0.
    std::string offset;
    std::string total;
    // The file's place in its task.
    std::string name;
    std::string mime;
    // Percent of bytes done; 99 for a file without a size.
    int32_t progress = 0;
    std::string progressDesc;
    // Unfinished, and its task runs.
    bool running = false;
    // A percent-encoded file URL to hand to the desktop's opener, or "".
    // For a received file it never names something the desktop would run
    // rather than show: a received file that is executable (any execute
    // bit), is no regular file or folder (a link, a socket), or is of a type
    // that desktops launch (".desktop", ".exe", ".jar", scripts, ...) is
    // given as its folder's URL, so opening it shows the file instead.
    std::string fileUri;

    // The row of `file` of a task sent by this device (`fromMe`) or received
    // by it. For a received file, looks at the saved file on disk.
    static TaskMgrFileItem fromFile(const TransferFile& file, bool fromMe, bool taskRunning);
};
