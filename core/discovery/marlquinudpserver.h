#pragma once

#include "core/discovery/udpsocket.h"
#include "core/records/serverinfo.h"

#include <atomic>
#include <compare>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The key of the peer table: the peer's address and the port through which it
// is reached. Ordered by address text (byte-wise), then by port.
struct ServerKey {
    std::string ip;
    int32_t port = 0;

    auto operator<=>(const ServerKey&) const = default;
};

// Finds the other devices on the local network: announces this device once per
// interval by UDP broadcast on its own port, listens there for the others and
// keeps a table of the devices it heard. One receive thread and one broadcast
// thread share the table under one lock; no callback runs while it is held.
class MarlquinUdpServer {
public:
    static constexpr int32_t kMaxDatagram = 1472;
    static constexpr int64_t kExpiryMs = 6000;
    // Announced devices the table holds at once: anyone on the network can
    // announce made-up devices by the thousand, each costing memory here and
    // a tile in the interface. One address holds one entry (the table's key
    // is the source address), so a few addresses cannot fill it. While it
    // is full a new device takes the place of the entry heard least
    // recently, once that one is replaceable, and is ignored otherwise
    // (devices added by hand are always taken and never replaced).
    static constexpr size_t kMaxDevices = 1024;
    // An announced entry not heard for this long is replaceable: devices
    // announce once a second, so a real one is heard again well within it,
    // while made-up devices must each be announced as often to hold a full
    // table against newcomers.
    static constexpr int64_t kReplaceableAfterMs = 1500;

    // One known peer.
    struct ServerItem {
        ServerItem() = default;
        // Takes a fresh id: a peer gets a new one with every announcement, so
        // ordering by id puts the peer heard longest ago first.
        ServerItem(std::string address, int32_t throughPort, ServerInfo record);

        int32_t id = 0;
        std::string ip;
        // This device's own port for an announced peer; the given port for a
        // device added by hand.
        int32_t port = 0;
        // As announced: the password is "*" or absent.
        ServerInfo server;
        // Steady-clock milliseconds of the last announcement; 0 for a device
        // added by hand (never expires) and for the item of a "bye" notice.
        int64_t lastSeen = 0;
    };

    enum class ServerItemStatus : int32_t { New = 1, Left = 2 };

    using DevicesChangeFn = std::function<void(ServerItem, ServerItemStatus)>;
    using FailureFn = std::function<void(const std::string&)>;

    struct Config {
        // Local address the socket binds to; empty for every local address.
        std::string bindAddress;
        // Milliseconds on a steady clock, for last-seen times and expiry; a
        // wall-clock step must not drop or keep every peer at once.
        std::function<int64_t()> steadyNowMs;
        int64_t broadcastIntervalMs = 1000;
        size_t maxDevices = kMaxDevices;
    };

    MarlquinUdpServer();
    explicit MarlquinUdpServer(Config config);
    ~MarlquinUdpServer();
    MarlquinUdpServer(const MarlquinUdpServer&) = delete;
    MarlquinUdpServer& operator=(const MarlquinUdpServer&) = delete;

    // Stops a running server, binds the own record's port and starts both
    // threads. False, with lastError(), when the port cannot be bound.
    // `onDevicesChange` hears new peers and peers that said "bye", on the
    // receive thread; `onUdpFailed` hears failed broadcasts and answers.
    bool start(DevicesChangeFn onDevicesChange, FailureFn onUdpFailed);
    // Says "bye" when running and returns once both threads have ended. Must
    // not be called from a callback of this server. The table is kept.
    void stop();

    // Copies of the table's entries (all, or those of the device `uid`),
    // ascending by id.
    std::vector<ServerItem> getServers(const std::string& uid) const;
    // Puts a device into the table by hand: a new entry never expires; for a
    // present key only the record is replaced. No notice.
    void saveItem(const std::string& ip, int32_t port, const ServerInfo& server);

    // This machine's IPv4 addresses that take part in discovery, in interface
    // order: those of interfaces that are up and no loopback, in a private
    // range (platform::discoveryAddresses).
    static std::vector<std::string> localIPs();
    // The own record with the password hidden, plus "msg".
    static std::string makeMessage(const std::string& msg, const ServerInfo& server);
    // Sends `message` to the broadcast address of the network of every local
    // discovery address (as its netmask makes it), once per network, on the
    // own port. False when any send failed (lastError() names the last one).
    bool broadcast(const std::string& message);

    bool isRunning() const { return m_running; }
    std::string lastError() const;

private:
    void receiveLoop(DevicesChangeFn onDevicesChange);
    void handleDatagram(const std::string& text, const std::string& source,
                        const DevicesChangeFn& onDevicesChange);
    void broadcastLoop();
    void removeExpired(int64_t now);
    // Stores an announced item; false when the table is full and has no
    // replaceable entry. Needs m_mutex.
    bool storeAnnouncedLocked(const ServerKey& key, const ServerItem& item, int64_t now);
    void eraseLocked(const ServerKey& key);
    void waitUnlessStopped(int64_t ms);
    void reportFailure(const std::string& text) const;
    void setLastError(std::string text);
    int64_t now() const;

    const Config m_config;
    mutable std::mutex m_errorMutex;
    std::string m_lastError;
    std::thread m_recvThread;
    std::thread m_broadcastThread;
    mutable std::mutex m_mutex;
    std::map<ServerKey, ServerItem> m_servers;
    // The announced entries of m_servers (lastSeen not 0) by last-seen time,
    // so the one heard least recently is found at once.
    std::set<std::pair<int64_t, ServerKey>> m_bySeen;
    UdpSocket m_socket;
    std::atomic<bool> m_running = false;
    FailureFn m_onUdpFailed;
    // Lets stop() end the broadcast thread's pause at once.
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
};
