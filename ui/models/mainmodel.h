#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bridge/expmarlquinhttpclient.h"
#include "ui/kit/messageboxstack.h"
#include "ui/kit/simplenavigationstack.h"
#include "ui/models/coreservice.h"
#include "ui/models/folderpicker.h"
#include "ui/models/keyedworkqueues.h"

class ExpTransferTask;

// The application-wide model that owns the link to the core service: it
// starts discovery and the peer server, starts them again 5 s after every
// failed HTTPS start, reports a failed start, asks the user about every task
// a peer offers (and on "Yes" lets them pick the save folder, stores and
// starts the task, answers the sender and shows the Tasks page), and tells
// the user when a peer refused an offer or started downloading the shared
// files. It has no screen: it reports through the window's message boxes,
// the toast and the navigation stack.
//
// A failure that repeats while the service is started again and again is
// told once: one box for a failed discovery start (taken away once
// discovery starts), one toast for a failed HTTPS start.
//
// Main thread only; the facade's callbacks only post here. The answers to
// offers, and the storing of an accepted offer, run on a work queue of that
// offer: a slow peer never holds up the window or the answer to another offer.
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
    // The limit on each answer to a sender (tests shorten it).
    void setRequestTimeLimitMs(int32_t limitMs) { m_requestTimeLimitMs = limitMs; }

    // Starts (or restarts: the facade stops running servers first) the core
    // service. A failure after this start is told even when it is the one
    // told before.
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

    // Offers whose answer is still being sent (or stored).
    size_t offersBeingAnswered() const { return m_offerQueues.busyKeys(); }

private:
    // A start of the service after a failure (a retry) or on request.
    enum class StartKind { Requested, Retry };

    void start(StartKind kind);
    void udpStartSettled(uint64_t start);
    void clearUdpFailureBox();
    void pushErrorBox(const QString& text);
    void acceptInto(std::shared_ptr<ExpTransferTask> task, const std::string& folderUrl);
    void finishAccept(const std::shared_ptr<ExpTransferTask>& task,
                      const std::optional<QString>& error);

    CoreService m_service;
    QPointer<MessageBoxStack> m_msgboxStack;
    QPointer<SimpleNavigationStack> m_navStack;
    QPointer<FolderPicker> m_folderPicker;
    int m_restartDelayMs = kRestartDelayMs;
    int32_t m_requestTimeLimitMs = ExpMarlquinHttpClient::kRequestTimeLimitMs;
    KeyedWorkQueues m_offerQueues;

    // Starts made so far; the number of the last one whose discovery failed.
    uint64_t m_starts = 0;
    uint64_t m_lastUdpFailedStart = 0;
    // The discovery failure told, and its box while it may still be shown.
    std::optional<QString> m_udpFailure;
    std::optional<QUuid> m_udpFailureBox;
    // The HTTPS failure told since the last requested start.
    std::optional<QString> m_httpFailure;
};
