#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>

#include "bridge/expmarlquinhttpclient.h"
#include "ui/kit/messageboxstack.h"
#include "ui/kit/simplenavigationstack.h"
#include "ui/models/datasourcebaseonidx.h"
#include "ui/models/devicesdatasource.h"

class ExpServerInfo;
class MyDispatchQueue;
class ServerItem;

// The model of the "Drop & Send" page: this device's own name, icon,
// addresses and password for the page's header, the other devices
// (DevicesDataSource) for its tiles, the three forms it hosts (System
// Settings, add a device, the password prompt) and its loading overlay.
//
// Connecting to a device is a GET "/" of its record: a refused password
// opens the password prompt and tries again with what the user typed, until
// the device takes one or the prompt is closed. Dropping files on a device
// connects the same way, then makes, stores and offers a sent task, starts
// it and shows the Tasks page.
//
// Main thread only. Peer requests run one at a time on the model's own work
// queue, each within a time limit; their results come back to the main
// thread and are dropped once the model is gone.
class DevicesModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString icon READ icon NOTIFY iconChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QString ip READ ip NOTIFY ipChanged)
    Q_PROPERTY(QString pwd READ pwd NOTIFY pwdChanged)
    Q_PROPERTY(bool showSystemSettingForm READ showSystemSettingForm WRITE setShowSystemSettingForm
                   NOTIFY showSystemSettingFormChanged)
    Q_PROPERTY(bool showAddDeviceForm READ showAddDeviceForm WRITE setShowAddDeviceForm NOTIFY
                   showAddDeviceFormChanged)
    Q_PROPERTY(bool showPwdRequest READ showPwdRequest WRITE setShowPwdRequest NOTIFY
                   showPwdRequestChanged)
    Q_PROPERTY(bool pwdRequestPending READ pwdRequestPending NOTIFY pwdRequestChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(DevicesDataSource* devices READ devices CONSTANT)
    // The page's collaborators, set where the page declares the model.
    Q_PROPERTY(MessageBoxStack* msgboxStack READ msgboxStack WRITE setMsgboxStack NOTIFY
                   msgboxStackChanged)
    Q_PROPERTY(
        SimpleNavigationStack* navStack READ navStack WRITE setNavStack NOTIFY navStackChanged)
    Q_PROPERTY(DataSourceBaseOnIdx* ds READ ds WRITE setDs NOTIFY dsChanged)

public:
    // Gets the device's record as the connection left it: the peer's answer
    // with the port used to reach it and, when one was typed, the password.
    using OnOk = std::function<void(const ExpServerInfo& info)>;
    using OnError = std::function<void()>;
    // The pending password step: connects again with the typed password.
    using PwdStep = std::function<void(const QString& password)>;

    static constexpr int64_t kAddressRefreshMs = 2000;

    explicit DevicesModel(QObject* parent = nullptr);
    ~DevicesModel() override;

    QString icon() const { return m_icon; }
    QString name() const { return m_name; }
    QString ip() const { return m_ip; }
    QString pwd() const { return m_pwd; }
    bool showSystemSettingForm() const { return m_showSystemSettingForm; }
    void setShowSystemSettingForm(bool show);
    bool showAddDeviceForm() const { return m_showAddDeviceForm; }
    void setShowAddDeviceForm(bool show);
    bool showPwdRequest() const { return m_showPwdRequest; }
    void setShowPwdRequest(bool show);
    bool pwdRequestPending() const { return static_cast<bool>(m_pwdRequest); }
    const PwdStep& pwdRequest() const { return m_pwdRequest; }
    void setPwdRequest(PwdStep step);
    bool isLoading() const { return m_isLoading; }
    DevicesDataSource* devices() { return &m_devices; }
    MessageBoxStack* msgboxStack() const { return m_msgboxStack; }
    void setMsgboxStack(MessageBoxStack* msgboxStack);
    SimpleNavigationStack* navStack() const { return m_navStack; }
    void setNavStack(SimpleNavigationStack* navStack);
    DataSourceBaseOnIdx* ds() const { return m_ds; }
    void setDs(DataSourceBaseOnIdx* ds);

    // Reads this device's own record again (after the settings changed).
    Q_INVOKABLE void updateMe();
    // Tells the user what to do without a local network.
    Q_INVOKABLE void showLanHelp();
    // The page came on screen: lets every reading of the device list reset
    // `ds` to one row per device plus the "Add a device" tile, reads the list
    // now, refreshes the shown addresses every 2 s while the model lives, and
    // reads the own record.
    Q_INVOKABLE void refreshDevices();

    // Checks the device at `ip`:`port` with `pwd`. On success the device is
    // entered into the device table as one added by hand and `onOk` runs. A
    // refused password goes to `onError` when given; otherwise the password
    // prompt opens (on a first try) or the user is told the password was
    // wrong and the prompt opens after "OK". Any other failure is shown and
    // calls neither. Nothing happens while `msgboxStack` is unset.
    void connectDevice(bool firstTry, const QString& ip, int64_t port, const QString& pwd,
                       OnOk onOk, OnError onError = {});
    // Connects as above, then offers `urls` to the device as a new sent task,
    // starts it and shows the Tasks page; a failed offer is shown instead.
    Q_INVOKABLE void sendFilesToDevice(const QString& ip, qint64 port, const QString& pwd,
                                       const QList<QUrl>& urls);
    // Opens the password prompt with a pending step that connects again.
    void requestPassword(const QString& ip, int64_t port, OnOk onOk);

    // The page's actions.
    // A device tile was clicked: connects and shows the device's page.
    Q_INVOKABLE void openDevice(int row);
    // Files dropped on a device tile have loaded; `device` is the tile's
    // device (DevicesDataSource::itemAt) as it was at the drop.
    Q_INVOKABLE void sendDroppedFiles(const QVariant& device, const QList<QUrl>& urls);
    // The add-device form was confirmed: on success the list is read again
    // and the form closes; a refused password is shown and the form stays.
    Q_INVOKABLE void connectManualDevice(const QString& ip, qint64 port, const QString& pwd);
    // The password prompt was confirmed: it closes, and the pending step (if
    // any) runs once with `password`.
    Q_INVOKABLE void submitPasswordRequest(const QString& password);

    // The limit on each request to a device (tests shorten it).
    void setRequestTimeLimitMs(int32_t limitMs) { m_requestTimeLimitMs = limitMs; }

signals:
    void iconChanged();
    void nameChanged();
    void ipChanged();
    void pwdChanged();
    void showSystemSettingFormChanged();
    void showAddDeviceFormChanged();
    void showPwdRequestChanged();
    void pwdRequestChanged();
    void isLoadingChanged();
    void msgboxStackChanged();
    void navStackChanged();
    void dsChanged();

private:
    void setIp(const QString& ip);
    void setLoading(bool loading);
    void postConnectJob(bool firstTry, const QString& ip, int64_t port, const QString& pwd,
                        OnOk onOk, OnError onError);
    void finishConnect(bool firstTry, const QString& ip, int64_t port, int32_t status,
                       const QString& failure, const ExpServerInfo& info, const OnOk& onOk,
                       const OnError& onError);
    void sendStep(const QString& ip, int64_t port, const QList<QUrl>& urls,
                  const ExpServerInfo& info);
    void showDeviceView(ServerItem device, const ExpServerInfo& info);
    MyDispatchQueue& workQueue();

    // Made on the main thread; jobs copy it and check it there.
    const QPointer<DevicesModel> m_self;
    QString m_icon;
    QString m_name;
    QString m_ip;
    QString m_pwd;
    bool m_showSystemSettingForm = false;
    bool m_showAddDeviceForm = false;
    bool m_showPwdRequest = false;
    PwdStep m_pwdRequest;
    bool m_isLoading = false;
    const std::shared_ptr<MyDispatchQueue> m_serverInfoUpdateQueue;
    DevicesDataSource m_devices;
    std::shared_ptr<MyDispatchQueue> m_tdq;
    QPointer<MessageBoxStack> m_msgboxStack;
    QPointer<SimpleNavigationStack> m_navStack;
    QPointer<DataSourceBaseOnIdx> m_ds;
    int32_t m_requestTimeLimitMs = ExpMarlquinHttpClient::kRequestTimeLimitMs;
};
