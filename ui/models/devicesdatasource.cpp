/*
 * Keeps the devices page's snapshot of the core device table and reads it again on request or
 * after discovery notices. The constructor's notice block runs on the discovery thread and posts
 * reloadForNotice to the main thread only when the shared pending flag was clear. reloadForNotice
 * then reads at once, or arms the single-shot timer so that readings stay at least
 * kMinNoticeReloadMs apart. reload clears the flag, replaces the snapshot, emits devicesChanged
 * and runs the owner's callback, while onDevicesChanged posts a plain reload with no spacing.
 */
#include "ui/models/devicesdatasource.h"

#include <QPointer>

#include "bridge/servermodel.h"
#include "ui/models/devicehelpers.h"
#include "ui/models/mainthread.h"
#include "ui/models/serveritemvariant.h"
#include "ui/models/showntext.h"

DevicesDataSource::DevicesDataSource(QObject* parent) : QObject(parent), m_self(this) {
    m_noticeTimer.setSingleShot(true);
    connect(&m_noticeTimer, &QTimer::timeout, this, &DevicesDataSource::reload);
    // The block runs on the discovery thread with the notice list locked: it
    // only posts, and only when no reading waits already.
    ServerModel::registerOnDevicesChangeWithHandler(m_cbHandler, [self = m_self,
                                                                  pending = m_noticePending] {
        // exchange returns the earlier value, so of many notices between two readings only the
        // first one posts; the rest find the flag already set.
        if (!pending->exchange(true)) {
            postToMainThread(self, [](DevicesDataSource* source) { source->reloadForNotice(); });
        }
    });
}

void DevicesDataSource::postReload(const QPointer<DevicesDataSource>& self) {
    postToMainThread(self, [](DevicesDataSource* source) { source->reload(); });
}

const ServerItem* DevicesDataSource::deviceAt(int row) const {
    if (row < 0 || row >= count()) {
        return nullptr;
    }
    return &m_devices[static_cast<size_t>(row)];
}

QVariant DevicesDataSource::itemAt(int row) const {
    const ServerItem* device = deviceAt(row);
    return device == nullptr ? QVariant() : QVariant::fromValue(*device);
}

QVariantMap DevicesDataSource::tileAt(int row) const {
    const ServerItem* device = deviceAt(row);
    if (device == nullptr) {
        return {};
    }
    const ExpServerInfo server = device->server();
    const QString devType = QString::fromStdString(server.devType());
    return {
        {QStringLiteral("name"), shownName(server.name())},
        {QStringLiteral("devType"), devType},
        {QStringLiteral("iconName"), deviceIconName(devType)},
        {QStringLiteral("addressText"), deviceAddressText(*device)},
        {QStringLiteral("ip"), QString::fromStdString(device->ip())},
        {QStringLiteral("port"), device->port()},
    };
}

void DevicesDataSource::onDevicesChanged() {
    postReload(m_self);
}

void DevicesDataSource::reloadForNotice() {
    // Before the first reading the elapsed time counts as the full interval, so the first notice
    // reads at once. Example: a reading 100 ms ago gives since = 100, and the timer waits the
    // remaining 150 ms.
    const qint64 since = m_sinceReload.isValid() ? m_sinceReload.elapsed() : kMinNoticeReloadMs;
    if (since >= kMinNoticeReloadMs) {
        reload();
    } else if (!m_noticeTimer.isActive()) {
        m_noticeTimer.start(static_cast<int>(kMinNoticeReloadMs - since));
    }
}

void DevicesDataSource::reload() {
    // Cleared before the table is read: a notice from now on reads again.
    m_noticePending->store(false);
    m_noticeTimer.stop();
    m_sinceReload.restart();
    m_devices = ServerModel::devices();
    emit devicesChanged();
    if (m_onUpdate) {
        m_onUpdate();
    }
}
