/*
 * Keeps the Tasks page's rows in step with the engine and runs the page's actions. Rows are
 * fetched through taskAt() once a data source is set, and the engine's notices reach
 * onTasksUIUpdate() only through postToMainThread. File loads are numbered by m_lastLoad and
 * m_pendingLoad, so only the newest completion opens a popup, and dropPendingLoad() cancels a load
 * that is still waiting. Clearing runs as clearAllTasks(), then a question box, then
 * clearConfirmed(), the engine, and finishClear().
 */
#include "ui/models/tasksmodel.h"

#include "bridge/taskmgr.h"
#include "ui/models/mainthread.h"
#include "ui/models/modelboxes.h"
#include "ui/models/setandnotify.h"
#include "ui/models/showntext.h"
#include "ui/models/taskrowmaps.h"

TasksModel::TasksModel(QObject* parent) : QObject(parent) {}

void TasksModel::setTasksDataSrc(DataSourceBaseOnIdx* source) {
    // fetchRowsFrom runs only when setAndNotify reports a change, so it is called once for each
    // new source.
    if (setAndNotify(this, m_tasksDataSrc, source, &TasksModel::tasksDataSrcChanged)) {
        fetchRowsFrom(source, this, &TasksModel::taskAt);
    }
}

void TasksModel::setMsgboxStack(MessageBoxStack* msgboxStack) {
    setAndNotify(this, m_msgboxStack, msgboxStack, &TasksModel::msgboxStackChanged);
}

void TasksModel::setCurrentTaskIdx(int row) {
    setAndNotify(this, m_currentTaskIdx, row, &TasksModel::currentTaskIdxChanged);
}

void TasksModel::setLoading(bool loading) {
    setAndNotify(this, m_isLoading, loading, &TasksModel::isLoadingChanged);
}

void TasksModel::registerUICallback() {
    // The engine's thread holds only this guarded pointer, and the model itself is touched only
    // inside the job posted to the main thread.
    const QPointer<TasksModel> self(this);
    TaskMgr::registerUICallbackWithHandler(m_cbHandler, [self](const TaskMgrUIUpdate& update) {
        postToMainThread(self, [update](TasksModel* model) { model->onTasksUIUpdate(update); });
    });
}

void TasksModel::loadTasks() {
    // m_registered makes repeated page visits register the callback only once.
    if (!m_registered) {
        m_registered = true;
        registerUICallback();
    }
    reloadTasks();
}

void TasksModel::reloadTasks() {
    // The source is checked when the job runs, not when it is posted, so a source set or cleared
    // in between is the one used.
    postToMainThread(QPointer<TasksModel>(this), [](TasksModel* model) {
        if (model->m_tasksDataSrc.isNull()) {
            return;
        }
        model->m_tasksDataSrc->resetRows(TaskMgr::taskCount());
    });
}

void TasksModel::onTasksUIUpdate(const TaskMgrUIUpdate& update) {
    switch (update.op) {
        // Dropping the waiting load before the reload makes its completion find m_pendingLoad
        // changed, so it opens nothing.
        case 1:
            dropPendingLoad();
            reloadTasks();
            return;
        case 2:
            // File rows (rootIdx 0 or more) belong to the files popup.
            if (update.rootIdx >= 0 || m_tasksDataSrc.isNull()) {
                return;
            }
            // Each existing row in range becomes a new row with the same
            // index, so its view fetches the task again.
            for (qint64 row = update.idx; row < static_cast<qint64>(update.idx) + update.count;
                 ++row) {
                // The counter is qint64 so idx + count cannot overflow int. With idx 3, count 2
                // and four rows, row 3 is renewed and row 4 is skipped.
                if (row >= 0 && row < m_tasksDataSrc->count()) {
                    m_tasksDataSrc->replaceRow(static_cast<int>(row));
                }
            }
            return;
        case 3:
            // The file-row check comes before dropPendingLoad, so removing a file row leaves a
            // waiting task load alone.
            if (update.rootIdx >= 0) {
                return;
            }
            dropPendingLoad();
            if (m_tasksDataSrc.isNull()) {
                return;
            }
            m_tasksDataSrc->removeRows(update.idx, update.count);
            return;
        default:
            return;
    }
}

void TasksModel::loadTaskFiles(int row) {
    // The engine calls back only for a row it lists at the call; for any
    // other row the overlay would never go, so nothing starts.
    if (row < 0 || row >= TaskMgr::taskCount()) {
        return;
    }
    // The pre-increment makes the first load 1, so 0 never names a load. A second call sets 2, and
    // the completion of load 1 then fails the check below.
    const quint64 load = ++m_lastLoad;
    m_pendingLoad = load;
    setLoading(true);
    const QPointer<TasksModel> self(this);
    TaskMgr::loadTaskFilesOfTaskIdx(row, [self, row, load] {
        postToMainThread(self, [row, load](TasksModel* model) {
            // A stale completion leaves the overlay as it is, because the newer load or
            // dropPendingLoad owns it.
            if (model->m_pendingLoad != load) {
                return;
            }
            model->m_pendingLoad = 0;
            model->setLoading(false);
            model->setCurrentTaskIdx(row);
        });
    });
}

void TasksModel::dropPendingLoad() {
    // With no load waiting, isLoading is left alone. A reload notice during a clear therefore
    // keeps the clear's overlay on until finishClear.
    if (m_pendingLoad == 0) {
        return;
    }
    m_pendingLoad = 0;
    setLoading(false);
}

void TasksModel::clearAllTasks() {
    if (m_msgboxStack.isNull()) {
        return;
    }
    // The stack is captured guarded because it may be gone before the user answers the box.
    const QPointer<MessageBoxStack> stack(m_msgboxStack);
    m_msgboxStack->append(questionBox(
        tr("Confirm to clear all task records?"),
        guardedAction(this, [stack](TasksModel* model) { model->clearConfirmed(stack); })));
}

void TasksModel::clearConfirmed(const QPointer<MessageBoxStack>& msgboxStack) {
    setLoading(true);
    const QPointer<TasksModel> self(this);
    // Cut here, off the main thread: the text may name many files that
    // another device named.
    TaskMgr::clearTasksTodo([self, msgboxStack](bool ok, const std::string& error) {
        postToMainThread(self, [ok, error = shownMessage(error), msgboxStack](TasksModel* model) {
            // data() gives null once the stack is gone, and finishClear then shows no error box.
            model->finishClear(ok, error, msgboxStack.data());
        });
    });
}

void TasksModel::finishClear(bool ok, const QString& error, MessageBoxStack* msgboxStack) {
    setLoading(false);
    // On success the engine's reload notice rebuilds the rows.
    if (!ok && msgboxStack != nullptr) {
        msgboxStack->append(errorBox(error));
    }
}

QVariant TasksModel::taskAt(int row) const {
    // The engine is asked on every call, so a renewed row sees the engine's current task.
    const std::optional<TaskMgrTaskItem> item = TaskMgr::taskAtIdx(row);
    if (!item) {
        return {};
    }
    return taskItemMap(*item);
}
