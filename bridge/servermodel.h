#pragma once

#include "bridge/expcallbackhandler.h"
#include "bridge/expserverinfo.h"
#include "bridge/serveritem.h"
#include "bridge/servermodelblocks.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The core service: the process's one discovery server and one HTTPS peer
// server, the callbacks that answer peers, and the known devices.
//
// A program (the application, or a headless device) runs a device so:
//
//   TaskMgr::globalInit();                        // the engine, once
//   ServerModel::startOnUdpFailed(...);           // discovery and the peer API
//   ...                                           // restart after a port change
//   ServerModel::stop();                          // both servers, threads joined
//   TaskMgr::shutdown();                          // the engine's threads
//
// The servers are made on first use and live until the process ends; they
// are never destroyed by a static destructor, so no server thread can meet a
// destroyed object. start and stop run on the caller's thread and must not be
// called from a block or another callback of the service.
class ServerModel {
public:
    ServerModel() = delete;

    // Starts (or restarts) the service. Discovery first: when it cannot bind
    // the own port, `onUdpFailed` hears why, and the HTTPS server starts all
    // the same. The HTTPS server then gets the ten peer callbacks, holding
    // the four blocks below, and listens on every local IPv4 address at the
    // own port on a thread of its own; a failure to listen comes to
    // `onHttpFailed` on that thread as "Server start failed, return <errno>".
    // Returns at once.
    static void startOnUdpFailed(OnUdpFailedBlock onUdpFailed, OnHttpFailedBlock onHttpFailed,
                                 OnRecvTaskBlock onRecvTask, OnRecvNotifBlock onRecvNotif,
                                 OnShareTaskCreatedBlock onShareTaskCreated);
    // Stops discovery (saying "bye" when it ran) and then the HTTPS server;
    // returns when their threads have ended. Harmless when nothing runs.
    static void stop();

    // Whether the HTTPS server accepts connections, waiting up to `timeout`
    // for a start in progress; false when listening failed or stopped.
    static bool waitUntilListening(std::chrono::milliseconds timeout);

    // Calls `block` (on the discovery thread) whenever a device announces
    // itself for the first time or says goodbye, while `owner` holds the
    // token it has now; not for devices that fall silent or are added by
    // hand.
    static void registerOnDevicesChangeWithHandler(const ExpCallBackHandler& owner,
                                                   DevicesChangedBlock block);
    // Every known device, the one heard longest ago first.
    static std::vector<ServerItem> devices();
    // The discovery table's entries of the device `uid`, the one heard
    // longest ago first: where the engine looks for a received task's sender
    // that moved (TaskMgr::globalInit hands it in). Callable from any thread.
    static std::vector<MarlquinUdpServer::ServerItem> discoveredEntriesOf(const std::string& uid);
    // Adds a device by address (it never expires), or replaces the record of
    // the one known at that address and port. No change notice follows.
    static void saveItemWithIp(const std::string& ip, int32_t port, const ExpServerInfo& server);

    // This device's addresses on local networks that discovery uses, joined
    // with ", "; "" when there is none.
    static std::string ip();
    static int32_t defaultPort();
    // This computer's name, the name a new device record gets.
    static std::string serverName();
};
