/*
 * The static members of ExpServerInfo forward to the core device-record functions; me wraps the
 * record it gets in a new shared wrapper.
 */
#include "bridge/expserverinfo.h"

#include "core/records/appdatadir.h"

std::string ExpServerInfo::serverName() {
    return localServerName();
}

std::string ExpServerInfo::serverType() {
    return localServerType();
}

std::shared_ptr<ExpServerInfo> ExpServerInfo::me() {
    return std::make_shared<ExpServerInfo>(ServerInfo::me());
}

bool ExpServerInfo::saveMe(const ExpServerInfo& info) {
    return ServerInfo::saveMe(info.p());
}
