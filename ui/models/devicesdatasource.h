#pragma once

#include <QtQml/qqmlregistration.h>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "bridge/expcallbackhandler.h"
#include "bridge/serveritem.h"

// The other devices the devices page shows as tiles: a snapshot of the core
// service's device table, read again after discovery reports a device that
// arrived or said goodbye (notices that come close together make one
// reading, at most one per kMinNoticeReloadMs), and whenever someone asks
// for it. After each reading the owner's update callback runs; the page's
// tiles read their device from the snapshot by row index.
//
// Made on the main thread, used there only; the device-list notice comes on
// the discovery thread and only posts here. It stops hearing notices when it
// is destroyed.
class DevicesDataSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Each devices model makes its own")
    Q_PROPERTY(int count READ count NOTIFY devicesChanged)

public:
    // Anyone on the network can announce made-up devices by the thousand a
    // second; the table is read again for them at most this often.
    static constexpr int kMinNoticeReloadMs = 250;

    explicit DevicesDataSource(QObject* parent = nullptr);

    // The last snapshot, the device heard longest ago first.
    const std::vector<ServerItem>& devices() const { return m_devices; }
    int count() const { return static_cast<int>(m_devices.size()); }
    // The device at `row`, or none for a row outside the snapshot.
    const ServerItem* deviceAt(int row) const;

    // The device at `row` as QML holds it (a ServerItem); none outside the
    // snapshot.
    Q_INVOKABLE QVariant itemAt(int row) const;
    // What a tile shows of the device at `row`: "name", "devType",
    // "iconName", "addressText", "ip" and "port"; empty for a row outside
    // the snapshot.
    Q_INVOKABLE QVariantMap tileAt(int row) const;

    // Called on the main thread after every reading; replaces the earlier one.
    void setOnUpdate(std::function<void()> onUpdate) { m_onUpdate = std::move(onUpdate); }

    // The device list may have changed: posts a reading to the main thread
    // and returns at once. Any thread may call it; every call makes its own
    // reading, nothing is merged.
    void onDevicesChanged();

signals:
    void devicesChanged();

private:
    static void postReload(const QPointer<DevicesDataSource>& self);
    // A discovery notice reached the main thread: reads now, or once the
    // least interval since the last reading has passed.
    void reloadForNotice();
    void reload();

    // Made on the main thread and only copied elsewhere, so a notice on
    // another thread can post without touching the object.
    const QPointer<DevicesDataSource> m_self;
    // Set by the first notice after a reading, so later ones post nothing
    // more; shared with the notice block, which may outlive the object.
    const std::shared_ptr<std::atomic<bool>> m_noticePending =
        std::make_shared<std::atomic<bool>>(false);
    QElapsedTimer m_sinceReload;
    QTimer m_noticeTimer;
    ExpCallBackHandler m_cbHandler;
    std::vector<ServerItem> m_devices;
    std::function<void()> m_onUpdate;
};
