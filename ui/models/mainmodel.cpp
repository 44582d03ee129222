#include "ui/models/mainmodel.h"

#include <QTimer>

#include "bridge/exptransfertask.h"
#include "bridge/urlbookmarks.h"
#include "ui/kit/messagebox.h"
#include "ui/kit/messageboxstack.h"
#include "ui/kit/toastcontroller.h"
#include "ui/models/acceptoffer.h"
#include "ui/models/choosesavedir.h"
#include "ui/models/mainthread.h"
#include "ui/models/modelboxes.h"
#include "ui/models/navigationpages.h"
#include "ui/models/showntext.h"

MainModel::MainModel(CoreService service, QObject* parent)
    : QObject(parent), m_service(std::move(service)) {}

// The offers' queues close as they go: answers not yet sent are dropped.
MainModel::~MainModel() = default;

void MainModel::startCoreService() {
    start(StartKind::Requested);
}

void MainModel::start(StartKind kind) {
    if (!m_service.start) {
        return;
    }
    if (kind == StartKind::Requested) {
        m_httpFailure.reset();
        m_udpFailure.reset();
    }
    const uint64_t number = ++m_starts;
    // Made here, on the main thread; the blocks run on the service's threads
    // and only post back. Texts are cut there, before they travel.
    const QPointer<MainModel> self(this);
    m_service.start(
        [self](const std::string& message) {
            postToMainThread(self, [text = shownMessage(message)](MainModel* model) {
                model->onUdpFailed(text);
            });
        },
        [self](const std::string& message) {
            postToMainThread(self, [text = shownMessage(message)](MainModel* model) {
                model->onHttpFailed(text);
            });
        },
        [self](const ExpTransferTask& task, int32_t fileCount) {
            postToMainThread(self, [task = std::make_shared<ExpTransferTask>(task), fileCount](
                                       MainModel* model) { model->onRecvTask(task, fileCount); });
        },
        [](const ExpTransferTask& task, bool accepted) {
            if (accepted) {
                return;
            }
            // Holds only the task: the refusal is shown even without the model.
            postToMainThread([task] { onRecvNotifRefused(task); });
        },
        [](const std::string& message) {
            postToMainThread([text = shownMessage(message)] { onShareTaskCreated(text); });
        });
    // Discovery tells its failure before the start returns, so its notice is
    // on the main thread's queue ahead of this one.
    postToMainThread(self, [number](MainModel* model) { model->udpStartSettled(number); });
}

void MainModel::stopCoreService() {
    if (m_service.stop) {
        m_service.stop();
    }
}

void MainModel::pushErrorBox(const QString& text) {
    if (m_msgboxStack.isNull()) {
        return;
    }
    m_msgboxStack->append(errorBox(text));
}

void MainModel::onUdpFailed(const QString& message) {
    m_lastUdpFailedStart = m_starts;
    if (m_udpFailure == message || m_msgboxStack.isNull()) {
        return;
    }
    // One box for discovery at a time: a new failure replaces the old one's.
    clearUdpFailureBox();
    MessageBox box = errorBox(message);
    m_udpFailure = message;
    m_udpFailureBox = box.id;
    m_msgboxStack->append(std::move(box));
}

void MainModel::udpStartSettled(uint64_t start) {
    if (start != m_starts || m_lastUdpFailedStart == start) {
        return;
    }
    // Discovery runs: the failure told before is over.
    m_udpFailure.reset();
    clearUdpFailureBox();
}

void MainModel::clearUdpFailureBox() {
    if (m_udpFailureBox && !m_msgboxStack.isNull()) {
        m_msgboxStack->remove(*m_udpFailureBox);
    }
    m_udpFailureBox.reset();
}

void MainModel::onHttpFailed(const QString& message) {
    if (m_httpFailure != message) {
        m_httpFailure = message;
        ToastController::shared()->show(tr("Failed to start the core service, ") + message, 1.0);
    }
    // Again and again while it fails; the timer dies with the model.
    QTimer::singleShot(m_restartDelayMs, Qt::PreciseTimer, this,
                       [this] { start(StartKind::Retry); });
}

void MainModel::onRecvTask(std::shared_ptr<ExpTransferTask> task, int fileCount) {
    // Without a message-box stack nobody could answer: the offer waits unanswered.
    if (m_msgboxStack.isNull() || !task) {
        return;
    }
    // The name is the sender's own choice: the address the offer came from
    // tells devices of one name apart.
    MessageBox box;
    box.icon = MessageIcon::Question;
    box.title =
        tr("Want to start receiving %1 files sent by the device (%2, %3)?")
            .arg(QString::number(fileCount), shownName(task->remoteName()), shownName(task->ip()));
    box.primaryBtn = tr("Yes");
    box.primaryAction = guardedAction(this, [task](MainModel* model) { model->acceptTask(task); });
    box.secondaryBtn = tr("No");
    box.secondaryAction =
        guardedAction(this, [task](MainModel* model) { model->refuseTask(task); });
    m_msgboxStack->append(std::move(box));
}

void MainModel::acceptTask(std::shared_ptr<ExpTransferTask> task) {
    const QPointer<MainModel> self(this);
    chooseSaveDir(
        m_folderPicker,
        [self, task](std::optional<QString> error) {
            if (self.isNull()) {
                return;
            }
            self->refuseTask(task);
            if (error) {
                self->pushErrorBox(*error);
            }
        },
        [self, task](const std::string& folderUrl) {
            if (!self.isNull()) {
                self->acceptInto(task, folderUrl);
            }
        });
}

void MainModel::acceptInto(std::shared_ptr<ExpTransferTask> task, const std::string& folderUrl) {
    // Placing the offer's files grows with their number: off the main thread.
    m_offerQueues.post(task->uid(), [self = QPointer<MainModel>(this), task, folderUrl,
                                     limitMs = m_requestTimeLimitMs] {
        std::optional<QString> error = acceptOffer(*task, folderUrl, limitMs);
        postToMainThread(self, [task, error = std::move(error)](MainModel* model) {
            model->finishAccept(task, error);
        });
    });
}

void MainModel::finishAccept(const std::shared_ptr<ExpTransferTask>& task,
                             const std::optional<QString>& error) {
    if (error) {
        pushErrorBox(shownMessage(*error));
        return;
    }
    if (m_service.startTask) {
        m_service.startTask(task->uid(), task->fromMe() != 0);
    }
    navigationpages::switchTo(m_navStack, NavigationTab::Tasks);
}

void MainModel::refuseTask(std::shared_ptr<ExpTransferTask> task) {
    // Answered: the offer leaves the store of offers, making room for others.
    m_offerQueues.post(task->uid(),
                       [task, limitMs = m_requestTimeLimitMs] { refuseOffer(*task, limitMs); });
}

void MainModel::onRecvNotifRefused(const ExpTransferTask& task) {
    removeUrlBookmarks(task.uid(), task.fromMe() != 0 ? BookmarkSide::Send : BookmarkSide::Receive);
    ToastController::shared()->show(
        tr("The device %1 refused to receive the file.").arg(shownName(task.remoteName())), 2.0);
}

void MainModel::onShareTaskCreated(const QString& message) {
    ToastController::shared()->show(message, 2.0);
}
