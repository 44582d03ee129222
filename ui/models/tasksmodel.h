#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "bridge/expcallbackhandler.h"
#include "bridge/taskmgruiupdate.h"
#include "ui/kit/messageboxstack.h"
#include "ui/models/datasourcebaseonidx.h"

// The model behind the Tasks page. It keeps the page's rows (one index per
// engine task row) in step with the engine's task-list notices, has the
// engine load a task's files before the task's popup opens, and clears every
// task after asking. Rows keep no task data: a row's "item" role reads it
// with taskAt() when it is drawn, again whenever the row is renewed.
//
// Main thread only. Notices and completions arrive on the engine's thread
// and only post here; once the model is gone they do nothing, and releasing
// the model ends its registration.
class TasksModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The page's collaborators, set where the page declares the model.
    Q_PROPERTY(DataSourceBaseOnIdx* tasksDataSrc READ tasksDataSrc WRITE setTasksDataSrc NOTIFY
                   tasksDataSrcChanged)
    Q_PROPERTY(MessageBoxStack* msgboxStack READ msgboxStack WRITE setMsgboxStack NOTIFY
                   msgboxStackChanged)
    // Engine row of the task whose files popup is open; -1: no popup.
    Q_PROPERTY(
        int currentTaskIdx READ currentTaskIdx WRITE setCurrentTaskIdx NOTIFY currentTaskIdxChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    explicit TasksModel(QObject* parent = nullptr);

    DataSourceBaseOnIdx* tasksDataSrc() const { return m_tasksDataSrc; }
    void setTasksDataSrc(DataSourceBaseOnIdx* source);
    MessageBoxStack* msgboxStack() const { return m_msgboxStack; }
    void setMsgboxStack(MessageBoxStack* msgboxStack);
    int currentTaskIdx() const { return m_currentTaskIdx; }
    void setCurrentTaskIdx(int row);
    bool isLoading() const { return m_isLoading; }

    // The page came on screen: listens to the engine's task-list notices
    // from now on (once, whatever the number of calls) and rebuilds every row.
    Q_INVOKABLE void loadTasks();
    // Listens to the engine's task-list notices for the model's lifetime.
    void registerUICallback();
    // Rebuilds every row from the engine's task count on a later turn of the
    // main thread; nothing without rows to rebuild.
    Q_INVOKABLE void reloadTasks();
    // Applies one notice: 1 rebuilds every row, 2 renews the task rows in
    // its range that exist, 3 removes a task row; file-row notices and any
    // other op change nothing.
    void onTasksUIUpdate(const TaskMgrUIUpdate& update);
    // Has the engine load the files of the task at `row`, then opens its
    // popup. A row the engine no longer lists opens nothing. A reload of
    // every row or a removed row while the load waits drops it (the overlay
    // goes, no popup opens): the row may name another task by then, and a
    // row that went before the engine took the request is never answered.
    Q_INVOKABLE void loadTaskFiles(int row);
    // Asks whether to clear every task; on "Yes" the engine removes them all
    // and a failure is shown in an error box on `msgboxStack`. Nothing
    // without `msgboxStack`.
    Q_INVOKABLE void clearAllTasks();

    // The task at engine row `row` as a map (TaskMgrTaskItem's fields), or
    // null when the engine lists no task there.
    Q_INVOKABLE QVariant taskAt(int row) const;

signals:
    void tasksDataSrcChanged();
    void msgboxStackChanged();
    void currentTaskIdxChanged();
    void isLoadingChanged();

private:
    void setLoading(bool loading);
    void dropPendingLoad();
    void clearConfirmed(const QPointer<MessageBoxStack>& msgboxStack);
    void finishClear(bool ok, const QString& error, MessageBoxStack* msgboxStack);

    QPointer<DataSourceBaseOnIdx> m_tasksDataSrc;
    QPointer<MessageBoxStack> m_msgboxStack;
    bool m_registered = false;
    ExpCallBackHandler m_cbHandler;
    int m_currentTaskIdx = -1;
    bool m_isLoading = false;
    // The number of the file load whose completion may open the popup; 0
    // while none waits.
    quint64 m_pendingLoad = 0;
    quint64 m_lastLoad = 0;
};
