#pragma once

#include "bridge/expserverinfo.h"
#include "core/discovery/marlquinudpserver.h"

#include <cstdint>
#include <string>
#include <utility>

// A known device as the interface holds it (ServerModel::devices): its
// address, the port it is reached through and its record.
class ServerItem {
public:
    ServerItem() = default;
    explicit ServerItem(MarlquinUdpServer::ServerItem item) : m_p(std::move(item)) {}

    const MarlquinUdpServer::ServerItem& p() const { return m_p; }

    std::string ip() const { return m_p.ip; }
    int32_t port() const { return m_p.port; }
    // A copy of the device's record.
    ExpServerInfo server() const { return ExpServerInfo(m_p.server); }
    // Replaces the record's id, name, password, type and port (after the
    // interface connected to the device and read its record).
    void updateServer(const ExpServerInfo& server) { m_p.server = server.p(); }

private:
    MarlquinUdpServer::ServerItem m_p;
};
