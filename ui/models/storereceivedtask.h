#pragma once

#include <QString>
#include <optional>
#include <string>

class ExpTransferFileList;
class ExpTransferTask;

// Keeps a task this device is to receive (an accepted offer, or shared files
// a device made a task for) with the save folder the user chose: records the
// folder in the task and its files (recordSaveDir) and writes both to the
// store of received tasks. When the store refuses, nothing of the task stays
// behind (no task folder, no save-folder bookmark) and the store's error
// text comes back; none on success.
//
// Blocks for the disk, in proportion to the files: call it on a work queue.
std::optional<QString> storeReceivedTask(const std::string& folderUrl, ExpTransferTask& task,
                                         ExpTransferFileList& files);
