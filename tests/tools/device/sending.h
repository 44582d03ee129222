#pragma once

#include "bridge/expserverinfo.h"
#include "bridge/exptransferfilelist.h"
#include "bridge/exptransfertask.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The sending and requesting side's steps towards another device, done as
// the interface does them. Each blocks for its requests.

// Connects to the device at `ip`:`port` (GET "/"). Its record, with the
// port used and, when one was given, the password used; none with the
// interface's text when it does not answer 200.
std::optional<ExpServerInfo> connectDevice(const std::string& ip, int32_t port,
                                           const std::string& pwd, std::string& error);

// Offers a new task with the files and folders at `paths` to the connected
// device `server`: one file record per path, the task kept in the send
// store, then POST "/task/recv". The task, or none with the error text.
std::optional<ExpTransferTask> sendTask(const std::string& ip, int32_t port,
                                        const ExpServerInfo& server,
                                        const std::vector<std::string>& paths, std::string& error);

// A task the device made for this one on a share request, with its files.
struct RequestedTask {
    ExpTransferTask task;
    ExpTransferFileList files;
};

// Asks the connected device for every file it shares: its share list, then
// POST "/share/req" with all of their ids. The task the device made, read
// from its answer and pointed at its address, not stored yet; none with
// the error text.
std::optional<RequestedTask> requestSharedFiles(const std::string& ip, int32_t port,
                                                const ExpServerInfo& server, std::string& error);
