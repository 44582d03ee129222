/*
 * Gives the devices pages' QML tests fake devices and direct access to the process's stored
 * records. Fake peers live in m_peers, keyed by their port, so every per-device call takes the
 * port that startPeer returned. A port that was never started makes the lookups return an empty
 * string or 0 and makes the setters do nothing. addDevice, deviceCount, me and setMe go straight
 * to ServerModel's table and ServerInfo's stored record, not to the peers. Files from makeFile are
 * created in m_files, the probe's own temporary folder.
 */
#include "tests/ui/screens/devicesprobe.h"

#include <QUrl>

#include "bridge/expserverinfo.h"
#include "bridge/serveritem.h"
#include "bridge/servermodel.h"
#include "core/records/serverinfo.h"
#include "core/records/sharefile.h"
#include "platform/uuid.h"
#include "tests/ui/models/fakepeer.h"
#include "ui/models/serveritemvariant.h"

DevicesProbe::DevicesProbe(QObject* parent) : QObject(parent) {}

DevicesProbe::~DevicesProbe() = default;

int DevicesProbe::startPeer(const QString& password) {
    auto peer = std::make_unique<FakePeer>(password.toStdString());
    // A peer that fails to start is destroyed here and never stored, so no later call can reach
    // it.
    if (!peer->start()) {
        return -1;
    }
    const int port = peer->port();
    // Assigning over an existing entry destroys the peer that held that port before.
    m_peers[port] = std::move(peer);
    return port;
}

QString DevicesProbe::peerUid(int port) const {
    const auto it = m_peers.find(port);
    return it == m_peers.end() ? QString() : QString::fromStdString(it->second->record().uid);
}

QString DevicesProbe::peerName(int port) const {
    const auto it = m_peers.find(port);
    return it == m_peers.end() ? QString() : QString::fromStdString(it->second->record().name);
}

void DevicesProbe::setPeerShares(int port, int count) {
    const auto it = m_peers.find(port);
    if (it == m_peers.end()) {
        return;
    }
    // A count of zero or less sends an empty array, which leaves the peer with no shares.
    JsonValue list = JsonValue::newArray();
    for (int i = 1; i <= count; ++i) {
        const std::string name = "file " + std::to_string(i) + ".txt";
        list.append(ShareFile(name, "file:///srv/" + name, "text/plain", "", false).toJson());
    }
    it->second->setShareList(list.toJsonString());
}

void DevicesProbe::holdPeerInfo(int port) {
    if (const auto it = m_peers.find(port); it != m_peers.end()) {
        it->second->holdInfo();
    }
}

void DevicesProbe::releasePeerInfo(int port) {
    if (const auto it = m_peers.find(port); it != m_peers.end()) {
        it->second->releaseInfo();
    }
}

int DevicesProbe::peerRequests(int port, const QString& path) const {
    const auto it = m_peers.find(port);
    return it == m_peers.end()
               ? 0
               : static_cast<int>(it->second->server().requestsTo(path.toStdString()).size());
}

void DevicesProbe::addDevice(const QString& ip, int port, const QString& name, const QString& type,
                             const QString& pwd) {
    // Each call draws a fresh uuid, so adding the same ip and port twice gives the table two
    // records with different uids.
    ServerModel::saveItemWithIp(
        ip.toStdString(), port,
        ExpServerInfo(ServerInfo{platform::newUuid(), name.toStdString(), pwd.toStdString(),
                                 type.toStdString(), port}));
}

int DevicesProbe::deviceCount() const {
    return static_cast<int>(ServerModel::devices().size());
}

QVariant DevicesProbe::deviceItem(const QString& ip, int port, const QString& name,
                                  const QString& type, const QString& pwd) const {
    // The uid is taken from the peer started on that port, so the item matches what that peer
    // answers; for a port with no peer it is empty.
    const ServerInfo record{peerUid(port).toStdString(), name.toStdString(), pwd.toStdString(),
                            type.toStdString(), port};
    return QVariant::fromValue(
        ServerItem(MarlquinUdpServer::ServerItem(ip.toStdString(), port, record)));
}

QVariantMap DevicesProbe::me() const {
    const ServerInfo me = ServerInfo::me();
    return {{QStringLiteral("name"), QString::fromStdString(me.name)},
            {QStringLiteral("port"), me.port},
            {QStringLiteral("pwd"), QString::fromStdString(me.pwd)}};
}

void DevicesProbe::setMe(const QString& name, int port, const QString& pwd) {
    // Starts from the stored record so that its fields other than name, port and pwd keep their
    // values.
    ServerInfo me = ServerInfo::me();
    me.name = name.toStdString();
    me.port = port;
    me.pwd = pwd.toStdString();
    ServerInfo::saveMe(me);
}

QUrl DevicesProbe::makeFile(const QString& name) {
    const std::string path = m_files.file(name.toStdString());
    // Each file made this way holds the text "dropped".
    writeTextFile(path, "dropped");
    return QUrl::fromLocalFile(QString::fromStdString(path));
}
