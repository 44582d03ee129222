#pragma once

#include "core/records/serverinfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

// A device record as the interface holds it. Wrappers are shared by
// std::shared_ptr when they are passed on; copying one copies the record.
class ExpServerInfo {
public:
    ExpServerInfo() = default;
    explicit ExpServerInfo(ServerInfo record) : m_p(std::move(record)) {}

    ServerInfo& p() { return m_p; }
    const ServerInfo& p() const { return m_p; }

    std::string uid() const { return m_p.uid; }
    void setUid(std::string uid) { m_p.uid = std::move(uid); }
    std::string name() const { return m_p.name; }
    void setName(std::string name) { m_p.name = std::move(name); }
    std::string pwd() const { return m_p.pwd; }
    void setPwd(std::string pwd) { m_p.pwd = std::move(pwd); }
    // "mac", "win", "android" or "ios".
    std::string devType() const { return m_p.type; }
    void setDevType(std::string type) { m_p.type = std::move(type); }
    int32_t port() const { return m_p.port; }
    void setPort(int32_t port) { m_p.port = port; }

    // This computer's name: the name this device gets on first use.
    static std::string serverName();
    // The device type of this application, always "mac".
    static std::string serverType();
    // A copy of this device's own record, read from the data directory now
    // (and made there on first use).
    static std::shared_ptr<ExpServerInfo> me();
    // Stores `info` as this device's own record, real password included;
    // false when it could not be written.
    static bool saveMe(const ExpServerInfo& info);

private:
    ServerInfo m_p;
};
