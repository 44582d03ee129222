#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "ui/kit/messageboxstack.h"
#include "ui/kit/simplenavigationstack.h"
#include "ui/models/coreservice.h"
#include "ui/models/folderpicker.h"

class ExpTransferTask;
class MyDispatchQueue;

// The application-wide model that owns the link to the core service: it
// starts discovery and the peer server, starts them again 5 s after every
// failed HTTPS start, reports a failed discovery start, asks the user about
// every task a peer offers (and on "Yes" lets them pick the save folder,
// stores and starts the task, answers the sender and shows the Tasks page),
// and tells the user when a peer refused an offer or started downloading the
// shared files. It has no screen: it reports through the window's message
// boxes, the toast and the navigation stack.
//
// Main thread only; the facade's callbacks only post here. The accept and
// refuse notices go out on the model's own work queue, so a slow peer never
// holds up the window.
class MainModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application's one main model lives in AppContext")

public:
    explicit MainModel(CoreService service = CoreService::facade(), QObject* parent = nullptr);
    ~MainModel() override;

    void setMsgboxStack(MessageBoxStack* stack) { m_msgboxStack = stack; }
    void setNavStack(SimpleNavigationStack* stack) { m_navStack = stack; }
    void setFolderPicker(FolderPicker* picker) { m_folderPicker = picker; }
    MessageBoxStack* msgboxStack() const { return m_msgboxStack; }
    SimpleNavigationStack* navStack() const { return m_navStack; }

    // How long after a failed HTTPS start the service starts again.
    void setRestartDelayMs(int delayMs) { m_restartDelayMs = delayMs; }
    static constexpr int kRestartDelayMs = 5000;

    // Starts (or restarts: the facade stops running servers first) the core service.
    Q_INVOKABLE void startCoreService();
    // Stops both servers.
    Q_INVOKABLE void stopCoreService();

    // What the facade's callbacks post to the main thread.
    void onUdpFailed(const QString& message);
    void onHttpFailed(const QString& message);
    void onRecvTask(std::shared_ptr<ExpTransferTask> task, int fileCount);
    void acceptTask(std::shared_ptr<ExpTransferTask> task);
    void refuseTask(std::shared_ptr<ExpTransferTask> task);
    static void onRecvNotifRefused(const ExpTransferTask& task);
    static void onShareTaskCreated(const QString& message);

private:
    void pushErrorBox(const QString& text);
    void finishAccept(std::shared_ptr<ExpTransferTask> task);
    MyDispatchQueue& workQueue();

    CoreService m_service;
    QPointer<MessageBoxStack> m_msgboxStack;
    QPointer<SimpleNavigationStack> m_navStack;
    QPointer<FolderPicker> m_folderPicker;
    int m_restartDelayMs = kRestartDelayMs;
    std::shared_ptr<MyDispatchQueue> m_workQueue;
};
