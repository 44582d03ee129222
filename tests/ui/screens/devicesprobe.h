#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <map>
#include <memory>

#include "tests/support/tempdir.h"

class FakePeer;

// What the devices pages' tests need besides the pages: other devices on
// 127.0.0.1 (with or without a password, with shared files), entries of the
// process's device table, this device's stored record, and local files to
// drop.
class DevicesProbe : public QObject {
    Q_OBJECT

public:
    explicit DevicesProbe(QObject* parent = nullptr);
    ~DevicesProbe() override;

    // Starts another device and returns its port (-1 when it did not start).
    Q_INVOKABLE int startPeer(const QString& password);
    // The uid and name that device answers with.
    Q_INVOKABLE QString peerUid(int port) const;
    Q_INVOKABLE QString peerName(int port) const;
    // Gives that device `count` shared files named "file 1.txt" and so on.
    Q_INVOKABLE void setPeerShares(int port, int count);
    // That device answers GET "/" only after releasePeerInfo().
    Q_INVOKABLE void holdPeerInfo(int port);
    Q_INVOKABLE void releasePeerInfo(int port);
    // How many requests reached that device under `path`.
    Q_INVOKABLE int peerRequests(int port, const QString& path) const;

    // Enters a device into the device table by hand.
    Q_INVOKABLE void addDevice(const QString& ip, int port, const QString& name,
                               const QString& type, const QString& pwd = QString());
    Q_INVOKABLE int deviceCount() const;
    // A device as the devices page hands it to a device page.
    Q_INVOKABLE QVariant deviceItem(const QString& ip, int port, const QString& name,
                                    const QString& type, const QString& pwd) const;

    // This device's stored record: "name", "port", "pwd".
    Q_INVOKABLE QVariantMap me() const;
    Q_INVOKABLE void setMe(const QString& name, int port, const QString& pwd);

    // A new local file's URL.
    Q_INVOKABLE QUrl makeFile(const QString& name);

private:
    std::map<int, std::unique_ptr<FakePeer>> m_peers;
    TempDir m_files;
};
