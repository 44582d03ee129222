#include "ui/models/taskfilesmodel.h"

#include <QFile>
#include <QFileInfo>

#include "bridge/taskmgr.h"
#include "bridge/thumbnails.h"
#include "core/util/fileurl.h"
#include "ui/models/mainthread.h"
#include "ui/models/modelboxes.h"
#include "ui/models/openurl.h"
#include "ui/models/setandnotify.h"
#include "ui/models/showntext.h"
#include "ui/models/taskrowmaps.h"
#include "ui/models/tasksmodel.h"

TaskFilesModel::TaskFilesModel(QObject* parent) : QObject(parent) {}

TaskFilesModel::TaskFilesModel(TaskIdxBinding taskIdx, QObject* parent)
    : QObject(parent), m_taskIdx(std::move(taskIdx)) {
    start();
}

void TaskFilesModel::setTasksModel(TasksModel* tasksModel) {
    // The binding is fixed for the popup's lifetime.
    if (m_started || tasksModel == nullptr) {
        return;
    }
    m_tasksModel = tasksModel;
    const QPointer<TasksModel> owner(tasksModel);
    m_taskIdx.get = [owner] { return owner.isNull() ? -1 : owner->currentTaskIdx(); };
    m_taskIdx.set = [owner](int row) {
        if (!owner.isNull()) {
            owner->setCurrentTaskIdx(row);
        }
    };
    connect(tasksModel, &TasksModel::currentTaskIdxChanged, this, &TaskFilesModel::taskIdxChanged);
    emit tasksModelChanged();
    emit taskIdxChanged();
    start();
}

void TaskFilesModel::start() {
    m_started = true;
    loadTask();
    const QPointer<TaskFilesModel> self(this);
    TaskMgr::registerUICallbackWithHandler(m_cbHandler, [self](const TaskMgrUIUpdate& update) {
        postToMainThread(self,
                         [update](TaskFilesModel* model) { model->onTaskFilesUIUpdate(update); });
    });
}

int TaskFilesModel::taskIdx() const {
    return m_taskIdx.get ? m_taskIdx.get() : -1;
}

void TaskFilesModel::closePopup() {
    if (m_taskIdx.set) {
        m_taskIdx.set(-1);
    }
}

QVariant TaskFilesModel::task() const {
    if (!m_task) {
        return {};
    }
    return taskItemMap(*m_task);
}

void TaskFilesModel::setLoading(bool loading) {
    setAndNotify(this, m_isLoading, loading, &TaskFilesModel::isLoadingChanged);
}

void TaskFilesModel::loadTask() {
    m_task = TaskMgr::taskAtIdx(taskIdx());
    if (m_task && !m_shownKey) {
        m_shownKey = ShownKey{m_task->uid, m_task->fromMe};
    }
    if (m_task && (m_task->uid != m_shownKey->tid || m_task->fromMe != m_shownKey->fromMe)) {
        // The row moved under the popup before the engine's notice came: it
        // holds another task now, which this popup must neither show nor touch.
        m_task.reset();
        postToMainThread(QPointer<TaskFilesModel>(this),
                         [](TaskFilesModel* model) { model->closePopup(); });
    }
    emit taskChanged();
}

void TaskFilesModel::setFilesDataSrc(DataSourceBaseOnIdx* ds) {
    if (setAndNotify(this, m_filesDataSrc, ds, &TaskFilesModel::filesDataSrcChanged)) {
        fetchRowsFrom(ds, this, &TaskFilesModel::fileAt);
    }
}

void TaskFilesModel::setMsgboxStack(MessageBoxStack* msgboxStack) {
    setAndNotify(this, m_msgboxStack, msgboxStack, &TaskFilesModel::msgboxStackChanged);
}

void TaskFilesModel::reloadTaskFiles() {
    loadTask();
    if (!m_task) {
        // Closed on a later turn, after the popup has finished appearing.
        postToMainThread(QPointer<TaskFilesModel>(this),
                         [](TaskFilesModel* model) { model->closePopup(); });
    }
    if (!m_filesDataSrc.isNull()) {
        m_filesDataSrc->resetRows(TaskMgr::filesCountOfTaskIdx(taskIdx()));
    }
}

void TaskFilesModel::onTaskFilesUIUpdate(const TaskMgrUIUpdate& update) {
    switch (update.op) {
        case 1:
        case 3:
            // Every row may have moved, or a row went (whichever): the row
            // this popup shows may hold another task now.
            closePopup();
            return;
        case 2: {
            const int row = taskIdx();
            if (update.rootIdx < 0) {
                // Task rows come one at a time: only the first is compared.
                if (update.idx == row) {
                    loadTask();
                }
                return;
            }
            if (update.rootIdx != row) {
                return;
            }
            loadTask();
            if (m_filesDataSrc.isNull()) {
                return;
            }
            for (qint64 file = update.idx; file < static_cast<qint64>(update.idx) + update.count;
                 ++file) {
                if (file >= 0 && file < m_filesDataSrc->count()) {
                    m_filesDataSrc->replaceRow(static_cast<int>(file));
                }
            }
            return;
        }
        default:
            return;
    }
}

void TaskFilesModel::openSaveFolder() {
    if (!m_task) {
        return;
    }
    // Bookmarks need no access grant here: the save folder opens as it is.
    openUrl(QString::fromStdString(m_task->saveRoot));
}

std::optional<TaskMgrFileItem> TaskFilesModel::shownFileAt(int fileIdx) const {
    std::optional<TaskMgrFileItem> file = TaskMgr::taskFileAtTaskIdx(taskIdx(), fileIdx);
    // A file of the task at the row, which may be another task by now.
    if (!file || !m_shownKey || file->tid != m_shownKey->tid) {
        return std::nullopt;
    }
    return file;
}

void TaskFilesModel::openTaskFile(int fileIdx) {
    if (!m_task) {
        return;
    }
    const std::optional<TaskMgrFileItem> file = shownFileAt(fileIdx);
    if (!file) {
        return;
    }
    // Only the opening URL: a received file that the desktop would run is
    // given as its folder, so it is shown, never started.
    openUrl(QString::fromStdString(file->fileUri));
}

void TaskFilesModel::startTask() {
    if (m_task) {
        TaskMgr::startTaskWithTid(m_task->uid, m_task->fromMe);
    }
}

void TaskFilesModel::stopTask() {
    if (m_task) {
        TaskMgr::stopTaskWithTid(m_task->uid, m_task->fromMe);
    }
}

void TaskFilesModel::deleteTask() {
    if (m_msgboxStack.isNull()) {
        return;
    }
    const QPointer<MessageBoxStack> stack(m_msgboxStack);
    m_msgboxStack->append(questionBox(
        tr("Confirm to to delete this task?"),
        guardedAction(this, [stack](TaskFilesModel* model) { model->deleteConfirmed(stack); })));
}

void TaskFilesModel::deleteConfirmed(const QPointer<MessageBoxStack>& msgboxStack) {
    // The task shown, by its key: its row may name another task by now.
    if (!m_shownKey) {
        return;
    }
    setLoading(true);
    const QPointer<TaskFilesModel> self(this);
    TaskMgr::removeTaskWithTid(m_shownKey->tid, m_shownKey->fromMe,
                               [self, msgboxStack](bool ok, const std::string& error) {
                                   postToMainThread(self, [ok, error = shownMessage(error),
                                                           msgboxStack](TaskFilesModel* model) {
                                       model->finishDelete(ok, error, msgboxStack.data());
                                   });
                               });
}

void TaskFilesModel::finishDelete(bool ok, const QString& error, MessageBoxStack* msgboxStack) {
    setLoading(false);
    // On success the engine's removal notice closes the popup.
    if (!ok && msgboxStack != nullptr) {
        msgboxStack->append(errorBox(error));
    }
}

QVariant TaskFilesModel::fileAt(int fileIdx) const {
    const std::optional<TaskMgrFileItem> file = shownFileAt(fileIdx);
    if (!file) {
        return {};
    }
    QVariantMap map = fileItemMap(*file);
    QString thumbnail;
    // Only image types have thumbnails; the test is case-sensitive.
    if (file->mime.rfind("image/", 0) == 0) {
        const bool fromMe = m_task && m_task->fromMe;
        const std::optional<std::string> url = thumbnailUrl(
            file->tid,
            fromMe ? TransferTaskDb::Direction::Send : TransferTaskDb::Direction::Receive,
            file->uid, file->mime);
        // Only a thumbnail that is there: one is made when an image arrives.
        const std::optional<std::string> path = url ? fileurl::toPath(*url) : std::nullopt;
        if (path && QFileInfo::exists(QFile::decodeName(QByteArray::fromStdString(*path)))) {
            thumbnail = QString::fromStdString(*url);
        }
    }
    map.insert(QStringLiteral("thumbnailUrl"), thumbnail);
    return map;
}
