#include "ui/models/mainmodel.h"

#include <QTimer>

#include "bridge/expmarlquinhttpclient.h"
#include "bridge/exptransferfilelist.h"
#include "bridge/exptransfertask.h"
#include "bridge/exptransfertaskdb.h"
#include "engine/urlbookmarks.h"
#include "ui/kit/messagebox.h"
#include "ui/kit/messageboxstack.h"
#include "ui/kit/toastcontroller.h"
#include "ui/models/choosesavedir.h"
#include "ui/models/mainthread.h"
#include "ui/models/modelboxes.h"
#include "ui/models/mydispatchqueue.h"
#include "ui/models/navigationpages.h"

namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// Tells the sender whether this device takes its offer. The answer's outcome
// is not reported: the interface goes on as if it arrived.
void sendOfferAnswer(const ExpTransferTask& task, bool accept) {
    ExpMarlquinHttpClient client;
    client.sendTaskRecvNotifToIp(task.ip(), task.port(), task.pwd(), task.uid(), accept);
}

}  // namespace

MainModel::MainModel(CoreService service, QObject* parent)
    : QObject(parent), m_service(std::move(service)) {}

MainModel::~MainModel() = default;

MyDispatchQueue& MainModel::workQueue() {
    if (!m_workQueue) {
        m_workQueue = MyDispatchQueue::makeSerial();
    }
    return *m_workQueue;
}

void MainModel::startCoreService() {
    if (!m_service.start) {
        return;
    }
    // Made here, on the main thread; the blocks run on the service's threads
    // and only post back.
    const QPointer<MainModel> self(this);
    m_service.start(
        [self](const std::string& message) {
            postToMainThread(
                self, [text = fromUtf8(message)](MainModel* model) { model->onUdpFailed(text); });
        },
        [self](const std::string& message) {
            postToMainThread(
                self, [text = fromUtf8(message)](MainModel* model) { model->onHttpFailed(text); });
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
            postToMainThread([text = fromUtf8(message)] { onShareTaskCreated(text); });
        });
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
    pushErrorBox(message);
}

void MainModel::onHttpFailed(const QString& message) {
    ToastController::shared()->show(tr("Failed to start the core service, ") + message, 1.0);
    // Again and again while it fails; the timer dies with the model.
    QTimer::singleShot(m_restartDelayMs, Qt::PreciseTimer, this, [this] { startCoreService(); });
}

void MainModel::onRecvTask(std::shared_ptr<ExpTransferTask> task, int fileCount) {
    // Without a message-box stack nobody could answer: the offer waits unanswered.
    if (m_msgboxStack.isNull() || !task) {
        return;
    }
    MessageBox box;
    box.icon = MessageIcon::Question;
    box.title = tr("Want to start receiving %1 files sent by the device (%2)?")
                    .arg(QString::number(fileCount), fromUtf8(task->remoteName()));
    box.primaryBtn = tr("Yes");
    box.primaryAction = guardedAction(this, [task](MainModel* model) { model->acceptTask(task); });
    box.secondaryBtn = tr("No");
    box.secondaryAction =
        guardedAction(this, [task](MainModel* model) { model->refuseTask(task); });
    m_msgboxStack->append(std::move(box));
}

void MainModel::acceptTask(std::shared_ptr<ExpTransferTask> task) {
    auto files = std::make_shared<ExpTransferFileList>();
    ExpTransferTaskDb::tmpDb().filesByTaskId(task->uid(), *files);

    const QPointer<MainModel> self(this);
    chooseSaveDir(
        m_folderPicker, task, files,
        [self, task](std::optional<QString> error) {
            if (self.isNull()) {
                return;
            }
            self->refuseTask(task);
            if (error) {
                self->pushErrorBox(*error);
            }
        },
        [self, task, files] {
            if (self.isNull()) {
                return;
            }
            // Stored, answered and taken off the offers in this order, off
            // the main thread; the start follows once the sender knows.
            self->workQueue().asyncAfterMs(0, [self, task, files] {
                ExpTransferTaskDb(ExpTransferTaskDb::Direction::Receive).newTask(*task, *files);
                sendOfferAnswer(*task, true);
                ExpTransferTaskDb::tmpDb().removeTaskByTaskId(task->uid());
                postToMainThread(self, [task](MainModel* model) { model->finishAccept(task); });
            });
        });
}

void MainModel::finishAccept(std::shared_ptr<ExpTransferTask> task) {
    if (m_service.startTask) {
        m_service.startTask(task->uid(), task->fromMe() != 0);
    }
    navigationpages::switchTo(m_navStack, NavigationTab::Tasks);
}

void MainModel::refuseTask(std::shared_ptr<ExpTransferTask> task) {
    // Answered: the offer leaves the store of offers, making room for others.
    workQueue().asyncAfterMs(0, [task] {
        sendOfferAnswer(*task, false);
        ExpTransferTaskDb::tmpDb().removeTaskByTaskId(task->uid());
    });
}

void MainModel::onRecvNotifRefused(const ExpTransferTask& task) {
    removeUrlBookmarks(task.uid(), task.fromMe() != 0 ? BookmarkSide::Send : BookmarkSide::Receive);
    ToastController::shared()->show(
        tr("The device %1 refused to receive the file.").arg(fromUtf8(task.remoteName())), 2.0);
}

void MainModel::onShareTaskCreated(const QString& message) {
    ToastController::shared()->show(message, 2.0);
}
