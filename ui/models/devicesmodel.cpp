/*
 * Drives the devices page: the device tiles, this computer's own name, icon, password and address,
 * the add-device and password forms, and the connect step that comes before opening a device or
 * sending to it. connectDevice marks loading and posts a job to a work queue made on first use.
 * The job asks the device for its info through its facade port and posts the outcome to
 * finishConnect on the main thread. A 200 saves the device and calls onOk, a 401 calls onError or
 * leads to the password form, and any other status shows an error box. Callbacks hold m_self and
 * do nothing once the model is gone.
 */
#include "ui/models/devicesmodel.h"

#include "bridge/expmarlquinhttpclient.h"
#include "bridge/expmarlquinhttpclientresult.h"
#include "bridge/expserverinfo.h"
#include "bridge/exptransfertask.h"
#include "bridge/serveritem.h"
#include "bridge/servermodel.h"
#include "bridge/taskmgr.h"
#include "ui/kit/messagebox.h"
#include "ui/models/devicehelpers.h"
#include "ui/models/facadeport.h"
#include "ui/models/mainthread.h"
#include "ui/models/modelboxes.h"
#include "ui/models/mydispatchqueue.h"
#include "ui/models/navigationpages.h"
#include "ui/models/sendtask.h"
#include "ui/models/serveritemvariant.h"
#include "ui/models/setandnotify.h"
#include "ui/models/showntext.h"

DevicesModel::DevicesModel(QObject* parent)
    : QObject(parent), m_self(this), m_serverInfoUpdateQueue(MyDispatchQueue::makeMain()) {}

// The work queues close as they go, so queued jobs of this model are skipped.
DevicesModel::~DevicesModel() = default;

// Made on first use; being serial, connect and send jobs run one after another in the order they
// were posted.
MyDispatchQueue& DevicesModel::workQueue() {
    if (!m_tdq) {
        m_tdq = MyDispatchQueue::makeSerial();
    }
    return *m_tdq;
}

void DevicesModel::setShowSystemSettingForm(bool show) {
    setAndNotify(this, m_showSystemSettingForm, show, &DevicesModel::showSystemSettingFormChanged);
}

void DevicesModel::setShowAddDeviceForm(bool show) {
    setAndNotify(this, m_showAddDeviceForm, show, &DevicesModel::showAddDeviceFormChanged);
}

void DevicesModel::setShowPwdRequest(bool show) {
    setAndNotify(this, m_showPwdRequest, show, &DevicesModel::showPwdRequestChanged);
}

void DevicesModel::setPwdRequest(PwdStep step) {
    m_pwdRequest = std::move(step);
    emit pwdRequestChanged();
}

void DevicesModel::setIp(const QString& ip) {
    setAndNotify(this, m_ip, ip, &DevicesModel::ipChanged);
}

void DevicesModel::setLoading(bool loading) {
    setAndNotify(this, m_isLoading, loading, &DevicesModel::isLoadingChanged);
}

// Refreshes the properties that describe this computer from its own server info and the current
// address.
void DevicesModel::updateMe() {
    const std::shared_ptr<ExpServerInfo> me = ExpServerInfo::me();
    const QString icon = deviceIconName(QString::fromStdString(me->devType()));
    const QString name = QString::fromStdString(me->name());
    const QString pwd = QString::fromStdString(me->pwd());
    setAndNotify(this, m_icon, icon, &DevicesModel::iconChanged);
    setAndNotify(this, m_name, name, &DevicesModel::nameChanged);
    setAndNotify(this, m_pwd, pwd, &DevicesModel::pwdChanged);
    setIp(QString::fromStdString(ServerModel::ip()));
}

void DevicesModel::setMsgboxStack(MessageBoxStack* msgboxStack) {
    setAndNotify(this, m_msgboxStack, msgboxStack, &DevicesModel::msgboxStackChanged);
}

void DevicesModel::setNavStack(SimpleNavigationStack* navStack) {
    setAndNotify(this, m_navStack, navStack, &DevicesModel::navStackChanged);
}

void DevicesModel::setDs(DataSourceBaseOnIdx* ds) {
    setAndNotify(this, m_ds, ds, &DevicesModel::dsChanged);
}

void DevicesModel::showLanHelp() {
    appendOkBox(m_msgboxStack, MessageIcon::Info,
                tr("If no local area network available, you can turn on your phone's hotspot to "
                   "connect your computer."));
}

void DevicesModel::refreshDevices() {
    // One row per device and one for the "Add a device" tile.
    m_devices.setOnUpdate([self = m_self] {
        if (self.isNull() || self->m_ds.isNull()) {
            return;
        }
        // Example: three devices reset the source to four rows, the last being the add tile.
        self->m_ds->resetRows(static_cast<qint64>(self->m_devices.count()) + 1);
    });
    // Posts a first reading, which then runs the callback set just above.
    m_devices.onDevicesChanged();
    // The addresses change when the computer joins or leaves a network.
    m_serverInfoUpdateQueue->loopEvery(0, kAddressRefreshMs, [self = m_self] {
        if (self.isNull()) {
            return false;
        }
        self->setIp(QString::fromStdString(ServerModel::ip()));
        return true;
    });
    updateMe();
}

void DevicesModel::connectDevice(bool firstTry, const QString& ip, int64_t port, const QString& pwd,
                                 OnOk onOk, OnError onError) {
    // Without a box stack no outcome could be shown, so nothing is started and neither callback
    // runs.
    if (m_msgboxStack.isNull()) {
        return;
    }
    // Cleared again in finishConnect once the job's answer arrives.
    setLoading(true);
    postConnectJob(firstTry, ip, port, pwd, std::move(onOk), std::move(onError));
}

void DevicesModel::postConnectJob(bool firstTry, const QString& ip, int64_t port,
                                  const QString& pwd, OnOk onOk, OnError onError) {
    // The arguments and the time limit are copied into the job, so a later change to the model's
    // limit does not affect a request already posted.
    workQueue().asyncAfterMs(0, [self = m_self, firstTry, ip, port, pwd, onOk = std::move(onOk),
                                 onError = std::move(onError), limitMs = m_requestTimeLimitMs] {
        ExpServerInfo info;
        ExpMarlquinHttpClientResult result;
        // A port that facadePort rejects never reaches the network: the job builds a failed result
        // with status -1 and the invalid-port text, which finishConnect shows as an error box.
        if (const std::optional<int32_t> peerPort = facadePort(port)) {
            ExpMarlquinHttpClient client(limitMs);
            result = client.infoFromIp(ip.toStdString(), *peerPort, pwd.toStdString(), info);
            // The device is reached through this port, whatever it announces.
            info.setPort(*peerPort);
        } else {
            result =
                ExpMarlquinHttpClientResult(HttpResult{-1, invalidPortText().toStdString(), {}});
        }
        // A non-empty password from the caller is put into the info, so a device saved on success
        // carries it; an empty one leaves the info's password as the request left it.
        if (!pwd.isEmpty()) {
            info.setPwd(pwd.toStdString());
        }
        // Only what a box shows of the device's text goes to the main thread.
        postToMainThread(
            self, [firstTry, ip, port, status = result.status(),
                   failure = shownMessage(result.str()), info, onOk, onError](DevicesModel* model) {
                model->finishConnect(firstTry, ip, port, status, failure, info, onOk, onError);
            });
    });
}

// Runs on the main thread. Example: a first try answered 401 with no onError opens the password
// form; a later 401 shows a warning whose OK opens the form again.
void DevicesModel::finishConnect(bool firstTry, const QString& ip, int64_t port, int32_t status,
                                 const QString& failure, const ExpServerInfo& info,
                                 const OnOk& onOk, const OnError& onError) {
    setLoading(false);
    switch (status) {
        case 200:
            // Saved under the port the device was reached through, which the job set.
            ServerModel::saveItemWithIp(ip.toStdString(), info.port(), info);
            if (onOk) {
                onOk(info);
            }
            return;
        case 401:
            // A caller's onError replaces the password flow entirely, as for a manually added
            // device.
            if (onError) {
                onError();
            } else if (firstTry) {
                requestPassword(ip, port, onOk);
            } else {
                appendOkBox(m_msgboxStack, MessageIcon::Warning,
                            tr("Incorrect connection password."),
                            guardedAction(this, [ip, port, onOk](DevicesModel* model) {
                                model->requestPassword(ip, port, onOk);
                            }));
            }
            return;
        default:
            appendOkBox(m_msgboxStack, MessageIcon::Error,
                        tr("Device connection failed.") + failure);
            return;
    }
}

// Shows the form and stores a step that submitPasswordRequest runs with the typed password; the
// retry is not a first try and has no onError, so another 401 shows the incorrect-password box.
void DevicesModel::requestPassword(const QString& ip, int64_t port, OnOk onOk) {
    setShowPwdRequest(true);
    setPwdRequest([self = m_self, ip, port, onOk = std::move(onOk)](const QString& password) {
        if (self.isNull() || self->m_msgboxStack.isNull()) {
            return;
        }
        self->setLoading(true);
        self->postConnectJob(false, ip, port, password, onOk, {});
    });
}

void DevicesModel::sendFilesToDevice(const QString& ip, qint64 port, const QString& pwd,
                                     const QList<QUrl>& urls) {
    // The password is not kept: the send uses the one the connection ended with.
    connectDevice(true, ip, port, pwd, [self = m_self, ip, port, urls](const ExpServerInfo& info) {
        if (!self.isNull()) {
            self->sendStep(ip, port, urls, info);
        }
    });
}

// Second step of a send, after the connect succeeded: sendTask builds and offers the task on the
// work queue with the info the connection returned. Back on the main thread a made task is started
// and the Tasks tab shown; otherwise its error goes to a box.
void DevicesModel::sendStep(const QString& ip, int64_t port, const QList<QUrl>& urls,
                            const ExpServerInfo& info) {
    setLoading(true);
    workQueue().asyncAfterMs(
        0, [self = m_self, ip, port, urls, info, limitMs = m_requestTimeLimitMs] {
            const SendResult sent = sendTask(ip.toStdString(), port, info, urls, limitMs);
            postToMainThread(self, [sent](DevicesModel* model) {
                model->setLoading(false);
                // Without a navigation stack nothing is started or shown, even when a task was
                // made.
                if (model->m_navStack.isNull()) {
                    return;
                }
                if (sent.task) {
                    // fromMe is an integer here; any nonzero value is passed as true.
                    TaskMgr::startTaskWithTid(sent.task->uid(), sent.task->fromMe() != 0);
                    navigationpages::switchTo(model->m_navStack, NavigationTab::Tasks);
                    return;
                }
                appendOkBox(model->m_msgboxStack, MessageIcon::Error, sent.error);
            });
        });
}

// Connects with the password saved for the tile's device; the item is copied into the callback
// because the snapshot may be replaced before the answer comes.
void DevicesModel::openDevice(int row) {
    const ServerItem* device = m_devices.deviceAt(row);
    if (device == nullptr) {
        return;
    }
    const ExpServerInfo server = device->server();
    connectDevice(true, QString::fromStdString(device->ip()), device->port(),
                  QString::fromStdString(server.pwd()),
                  [self = m_self, item = *device](const ExpServerInfo& info) {
                      if (!self.isNull()) {
                          self->showDeviceView(item, info);
                      }
                  });
}

void DevicesModel::showDeviceView(ServerItem device, const ExpServerInfo& info) {
    if (m_navStack.isNull()) {
        return;
    }
    // The item takes the connection's fresh info before it is handed to the device page.
    device.updateServer(info);
    // The device's page belongs to the "Drop & Send" tab.
    m_navStack->switchTab(navigationpages::screenUrl(QStringLiteral("MacOSDeviceView.qml")),
                          static_cast<int>(NavigationTab::Devices),
                          {{QStringLiteral("device"), QVariant::fromValue(device)}});
}

void DevicesModel::sendDroppedFiles(const QVariant& device, const QList<QUrl>& urls) {
    // Only a ServerItem from a tile with at least one url starts a send; anything else is ignored.
    if (device.metaType() != QMetaType::fromType<ServerItem>() || urls.isEmpty()) {
        return;
    }
    const ServerItem item = device.value<ServerItem>();
    sendFilesToDevice(QString::fromStdString(item.ip()), item.port(),
                      QString::fromStdString(item.server().pwd()), urls);
}

// The onError given here means a wrong password only shows a warning box, never the password form.
void DevicesModel::connectManualDevice(const QString& ip, qint64 port, const QString& pwd) {
    connectDevice(
        true, ip, port, pwd,
        [self = m_self](const ExpServerInfo&) {
            if (self.isNull()) {
                return;
            }
            // The device just entered into the table gets its tile.
            self->m_devices.onDevicesChanged();
            self->setShowAddDeviceForm(false);
        },
        [self = m_self] {
            if (!self.isNull()) {
                appendOkBox(self->m_msgboxStack, MessageIcon::Warning,
                            tr("Incorrect connection password."));
            }
        });
}

// The form is hidden first, so it also closes when no step waits.
void DevicesModel::submitPasswordRequest(const QString& password) {
    setShowPwdRequest(false);
    if (!m_pwdRequest) {
        return;
    }
    // Taken before it runs, so each step runs at most once; it may set a new one.
    PwdStep step = std::move(m_pwdRequest);
    setPwdRequest({});
    step(password);
}
