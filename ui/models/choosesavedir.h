#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

class ExpTransferFileList;
class ExpTransferTask;
class FolderPicker;

// Lets the user pick the folder a received task is saved into. `onChosen`
// gets the folder's file URL; a cancelled panel calls `onCancel` with no
// error text. Either callback runs later, on the main thread. Nothing is
// recorded here: recordSaveDir does that, on a work queue, since its work
// grows with the task's files (which a peer chooses).
void chooseSaveDir(FolderPicker* picker, std::function<void(std::optional<QString> error)> onCancel,
                   std::function<void(const std::string& folderUrl)> onChosen);

// Records the folder chosen for a received task, in this order: as the
// task's save-folder bookmark (key = task id, receive side; the engine opens
// the folder through it), as the task's `root` (the folder's file URL) and
// as every file's save place below it (ExpTransferFileList::setSaveRootUrl,
// which also keeps two files from sharing a path). A bookmark that cannot be
// written leaves the folder recorded all the same; the engine then fails
// the files it cannot place. Blocks for the disk: call it on a work queue.
void recordSaveDir(const std::string& folderUrl, ExpTransferTask& task, ExpTransferFileList& files);
