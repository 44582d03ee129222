#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <optional>
#include <string>

#include "bridge/expcallbackhandler.h"
#include "bridge/taskmgrfileitem.h"
#include "bridge/taskmgrtaskitem.h"
#include "bridge/taskmgruiupdate.h"
#include "ui/kit/messageboxstack.h"
#include "ui/models/datasourcebaseonidx.h"
#include "ui/models/tasksmodel.h"

// Where the files popup reads the engine row of its task and how it closes:
// reading gives the row, writing -1 closes the popup. The popup of the Tasks
// page binds it to the page model's currentTaskIdx.
struct TaskIdxBinding {
    std::function<int()> get;
    std::function<void(int)> set;
};

// The model behind the task-files popup: the shown task's row object and the
// popup's file rows, kept in step with the engine's notices while the popup
// is open. It closes the popup when its task may have gone (a reload of every
// row, any removed task row, a row that holds no task or another task), opens
// the save folder or a file with the desktop's default handler, starts and
// stops the task and deletes it after asking.
//
// Main thread only. Notices and completions arrive on the engine's thread and
// only post here; once the model is gone they do nothing, and releasing the
// model ends its registration.
class TaskFilesModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // QML's way to give the binding: the Tasks page model whose
    // currentTaskIdx the popup shows. Set once; the model then starts.
    Q_PROPERTY(TasksModel* tasksModel READ tasksModel WRITE setTasksModel NOTIFY tasksModelChanged)
    Q_PROPERTY(int taskIdx READ taskIdx NOTIFY taskIdxChanged)
    // The shown task as a map (TaskMgrTaskItem's fields); null when none.
    Q_PROPERTY(QVariant task READ task NOTIFY taskChanged)
    Q_PROPERTY(bool hasTask READ hasTask NOTIFY taskChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // The popup's collaborators, set where the popup declares the model.
    Q_PROPERTY(DataSourceBaseOnIdx* filesDataSrc READ filesDataSrc WRITE setFilesDataSrc NOTIFY
                   filesDataSrcChanged)
    Q_PROPERTY(MessageBoxStack* msgboxStack READ msgboxStack WRITE setMsgboxStack NOTIFY
                   msgboxStackChanged)

public:
    // For QML: the model starts once tasksModel is set.
    explicit TaskFilesModel(QObject* parent = nullptr);
    // Reads the task at the bound row and registers for notices.
    explicit TaskFilesModel(TaskIdxBinding taskIdx, QObject* parent = nullptr);

    TasksModel* tasksModel() const { return m_tasksModel; }
    void setTasksModel(TasksModel* tasksModel);
    int taskIdx() const;
    QVariant task() const;
    bool hasTask() const { return m_task.has_value(); }
    const std::optional<TaskMgrTaskItem>& taskItem() const { return m_task; }
    bool isLoading() const { return m_isLoading; }
    DataSourceBaseOnIdx* filesDataSrc() const { return m_filesDataSrc; }
    void setFilesDataSrc(DataSourceBaseOnIdx* ds);
    MessageBoxStack* msgboxStack() const { return m_msgboxStack; }
    void setMsgboxStack(MessageBoxStack* msgboxStack);

    // Re-reads the task at the bound row (none when the row holds no task).
    Q_INVOKABLE void loadTask();
    // The popup came on screen: `filesDataSrc` gets one row per loaded file
    // of the task; a row without a task closes the popup on a later turn.
    Q_INVOKABLE void reloadTaskFiles();
    void onTaskFilesUIUpdate(const TaskMgrUIUpdate& update);

    // Opens the task's save folder (a received task's; a sent task has none).
    Q_INVOKABLE void openSaveFolder();
    // Opens the task's file `fileIdx` through the URL the engine gives for
    // opening it, which never names something the desktop would run.
    Q_INVOKABLE void openTaskFile(int fileIdx);
    Q_INVOKABLE void startTask();
    Q_INVOKABLE void stopTask();
    // Asks whether to delete the task; on "Yes" the engine removes the task
    // the popup shows, by its id and direction (wherever its row is by then;
    // one already gone counts as removed), and a failure is shown in an error
    // box on `msgboxStack`. Nothing without `msgboxStack`.
    Q_INVOKABLE void deleteTask();

    // File `fileIdx` of the shown task as a map (TaskMgrFileItem's fields,
    // plus "thumbnailUrl": the URL of an image file's local thumbnail while
    // that exists, else ""), or null when the engine has no such file.
    Q_INVOKABLE QVariant fileAt(int fileIdx) const;

signals:
    void tasksModelChanged();
    void taskIdxChanged();
    void taskChanged();
    void isLoadingChanged();
    void filesDataSrcChanged();
    void msgboxStackChanged();

private:
    void start();
    void closePopup();
    void setLoading(bool loading);
    void deleteConfirmed(const QPointer<MessageBoxStack>& msgboxStack);
    void finishDelete(bool ok, const QString& error, MessageBoxStack* msgboxStack);
    // File `fileIdx` at the bound row when it belongs to the shown task.
    std::optional<TaskMgrFileItem> shownFileAt(int fileIdx) const;

    // The task the popup opened on: it shows that task only, and deletes it
    // by this key, never by a row that may have moved since.
    struct ShownKey {
        std::string tid;
        bool fromMe = false;
    };

    TaskIdxBinding m_taskIdx;
    QPointer<TasksModel> m_tasksModel;
    QPointer<DataSourceBaseOnIdx> m_filesDataSrc;
    QPointer<MessageBoxStack> m_msgboxStack;
    ExpCallBackHandler m_cbHandler;
    std::optional<TaskMgrTaskItem> m_task;
    std::optional<ShownKey> m_shownKey;
    bool m_isLoading = false;
    bool m_started = false;
};
