/*
 * Asks the folder picker for a save folder, then records the choice for a received task.
 * chooseSaveDir turns a missing picker or a dismissed panel into onCancel with no error, and a
 * chosen folder into onChosen with its file URL text. recordSaveDir later stores the bookmark, the
 * task root and the files' save root.
 */
#include "ui/models/choosesavedir.h"

#include <QObject>

#include "bridge/exptransferfilelist.h"
#include "bridge/exptransfertask.h"
#include "bridge/urlbookmarks.h"
#include "ui/models/folderpicker.h"
#include "ui/models/sendtask.h"

void chooseSaveDir(FolderPicker* picker, std::function<void(std::optional<QString> error)> onCancel,
                   std::function<void(const std::string& folderUrl)> onChosen) {
    auto cancelled = [onCancel] {
        if (onCancel) {
            onCancel(std::nullopt);
        }
    };
    // With no picker, onCancel runs at once, before chooseSaveDir returns.
    if (picker == nullptr) {
        cancelled();
        return;
    }
    picker->choose(QObject::tr("Select the save directory"),
                   [cancelled, onChosen](std::optional<QUrl> folder) {
                       if (!folder) {
                           cancelled();
                           return;
                       }
                       if (onChosen) {
                           onChosen(fileUrlText(*folder));
                       }
                   });
}

void recordSaveDir(const std::string& folderUrl, ExpTransferTask& task,
                   ExpTransferFileList& files) {
    saveUrlBookmark(folderUrl, task.uid(), task.uid(), BookmarkSide::Receive);
    task.setRoot(folderUrl);
    files.setSaveRootUrl(folderUrl);
}
