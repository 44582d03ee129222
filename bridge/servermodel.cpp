#include "bridge/servermodel.h"

#include "bridge/servercallbacks.h"
#include "core/discovery/marlquinudpserver.h"
#include "core/records/appdatadir.h"
#include "core/records/serverinfo.h"
#include "core/server/marlquinhttpserver.h"
#include "core/threading/callbacklist.h"

#include <functional>
#include <mutex>
#include <optional>

namespace {

using DevicesCallbackList = CallBackList<std::function<void()>>;

struct CoreService {
    // Serialises start and stop, so the callback slots are only ever
    // replaced while the HTTPS server is stopped.
    std::mutex startStopMutex;
    MarlquinUdpServer udpServer;
    MarlquinHttpServer httpServer;
    DevicesCallbackList devicesCallbacks;
};

// Made on first use and never destroyed: server threads may still run when
// the process ends, and the device list must outlive every discovery thread.
CoreService& service() {
    static CoreService* const made = new CoreService;
    return *made;
}

}  // namespace

std::vector<MarlquinUdpServer::ServerItem> ServerModel::discoveredEntriesOf(
    const std::string& uid) {
    return service().udpServer.getServers(uid);
}

void ServerModel::startOnUdpFailed(OnUdpFailedBlock onUdpFailed, OnHttpFailedBlock onHttpFailed,
                                   OnRecvTaskBlock onRecvTask, OnRecvNotifBlock onRecvNotif,
                                   OnShareTaskCreatedBlock onShareTaskCreated) {
    CoreService& core = service();
    std::optional<std::string> udpFailure;
    {
        std::lock_guard lock(core.startStopMutex);
        DevicesCallbackList& devicesCallbacks = core.devicesCallbacks;
        // Failures of a running discovery server (a lost answer, a failed
        // broadcast) are not the interface's business, so no failure callback.
        const bool udpStarted = core.udpServer.start(
            [&devicesCallbacks](MarlquinUdpServer::ServerItem,
                                MarlquinUdpServer::ServerItemStatus) { devicesCallbacks.invoke(); },
            nullptr);
        if (!udpStarted) {
            udpFailure = core.udpServer.lastError();
        }
        // Workers read the slots without a lock: replace them only while stopped.
        core.httpServer.stop();
        servercallbacks::install(
            core.httpServer,
            servercallbacks::EventBlocks{std::move(onHttpFailed), std::move(onRecvTask),
                                         std::move(onRecvNotif), std::move(onShareTaskCreated)});
        core.httpServer.start();
    }
    // Told outside the lock, so the block may read the service's state.
    if (udpFailure && onUdpFailed) {
        onUdpFailed(*udpFailure);
    }
}

void ServerModel::stop() {
    CoreService& core = service();
    std::lock_guard lock(core.startStopMutex);
    core.udpServer.stop();
    core.httpServer.stop();
}

bool ServerModel::waitUntilListening(std::chrono::milliseconds timeout) {
    return service().httpServer.waitUntilListening(timeout);
}

void ServerModel::registerOnDevicesChangeWithHandler(const ExpCallBackHandler& owner,
                                                     DevicesChangedBlock block) {
    if (!owner.p() || !block) {
        return;
    }
    service().devicesCallbacks.add(owner.p(), std::move(block));
}

std::vector<ServerItem> ServerModel::devices() {
    std::vector<ServerItem> items;
    for (MarlquinUdpServer::ServerItem& item : service().udpServer.getServers("")) {
        items.emplace_back(std::move(item));
    }
    return items;
}

void ServerModel::saveItemWithIp(const std::string& ip, int32_t port, const ExpServerInfo& server) {
    service().udpServer.saveItem(ip, port, server.p());
}

std::string ServerModel::ip() {
    std::string joined;
    for (const std::string& address : MarlquinUdpServer::localIPs()) {
        joined += joined.empty() ? address : ", " + address;
    }
    return joined;
}

int32_t ServerModel::defaultPort() {
    return ServerInfo::kDefaultPort;
}

std::string ServerModel::serverName() {
    return localServerName();
}
