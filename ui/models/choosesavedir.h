#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ExpTransferFileList;
class ExpTransferTask;
class FolderPicker;

// Lets the user pick the folder a received task is saved into. On a chosen
// folder it records the folder, in this order, as the task's save-folder
// bookmark (key = task id, receive side; the engine opens the folder through
// it), as the task's `root` (the folder's file URL) and as every file's save
// place below it (ExpTransferFileList::setSaveRootUrl, which also keeps two
// files from sharing a path), and then calls `onOk`. On a cancelled panel
// nothing is recorded and `onCancel` gets no error text. Either callback runs
// later, on the main thread; the task and the list are edited in place.
void chooseSaveDir(FolderPicker* picker, std::shared_ptr<ExpTransferTask> task,
                   std::shared_ptr<ExpTransferFileList> files,
                   std::function<void(std::optional<QString> error)> onCancel,
                   std::function<void()> onOk);
