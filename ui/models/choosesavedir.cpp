#include "ui/models/choosesavedir.h"

#include "bridge/exptransferfilelist.h"
#include "bridge/exptransfertask.h"
#include "core/util/fileurl.h"
#include "engine/urlbookmarks.h"
#include "ui/models/folderpicker.h"

void chooseSaveDir(FolderPicker* picker, std::shared_ptr<ExpTransferTask> task,
                   std::shared_ptr<ExpTransferFileList> files,
                   std::function<void(std::optional<QString> error)> onCancel,
                   std::function<void()> onOk) {
    auto cancelled = [onCancel] {
        if (onCancel) {
            onCancel(std::nullopt);
        }
    };
    if (picker == nullptr || !task || !files) {
        cancelled();
        return;
    }
    picker->choose(QObject::tr("Select the save directory"), [task, files, cancelled,
                                                              onOk](std::optional<QUrl> folder) {
        if (!folder) {
            cancelled();
            return;
        }
        const std::string folderUrl = fileurl::fromPath(folder->toLocalFile().toStdString());
        // A bookmark that cannot be written leaves the folder recorded all
        // the same; the engine then fails the files it cannot place.
        saveUrlBookmark(folderUrl, task->uid(), task->uid(), BookmarkSide::Receive);
        task->setRoot(folderUrl);
        files->setSaveRootUrl(folderUrl);
        if (onOk) {
            onOk();
        }
    });
}
