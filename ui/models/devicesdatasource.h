#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <vector>

#include "bridge/expcallbackhandler.h"
#include "bridge/serveritem.h"

// The other devices the devices page shows as tiles: a snapshot of the core
// service's device table, read again whenever discovery reports a device
// that arrived or said goodbye, and whenever someone asks for it. After each
// reading the owner's update callback runs; the page's tiles read their
// device from the snapshot by row index.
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
    void reload();

    // Made on the main thread and only copied elsewhere, so a notice on
    // another thread can post without touching the object.
    const QPointer<DevicesDataSource> m_self;
    ExpCallBackHandler m_cbHandler;
    std::vector<ServerItem> m_devices;
    std::function<void()> m_onUpdate;
};
