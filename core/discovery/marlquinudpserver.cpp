/*
 * Runs LAN discovery over one bound UDP socket. start binds the own port and launches two threads.
 * The receive thread answers queries and records announcements and "bye" notices. The broadcast
 * thread expires stale peers and announces this device each interval. Both threads share a peer
 * table and a last-seen index under one mutex, while a separate wake mutex and condition let stop
 * end pauses at once.
 */
#include "core/discovery/marlquinudpserver.h"

#include "platform/discoveryaddresses.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <set>

namespace {

// Ids only ever grow (until they wrap), so sorting by id orders peers by
// their latest announcement.
std::atomic<int32_t> nextItemId{1};

int64_t steadyClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Callbacks belong to the caller; one that throws must not end a server thread.
template <typename Fn, typename... Args>
void callSafely(const Fn& fn, Args&&... args) {
    if (!fn) {
        return;
    }
    try {
        fn(std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        std::cerr << "Callback execution failed: " << e.what() << std::endl;
    }
}

}  // namespace

// The id comes from a process-wide counter, so every construction, including the item built for
// each fresh announcement, gets a larger id than any item before it.
MarlquinUdpServer::ServerItem::ServerItem(std::string address, int32_t throughPort,
                                          ServerInfo record)
    : id(nextItemId.fetch_add(1)),
      ip(std::move(address)),
      port(throughPort),
      server(std::move(record)) {}

MarlquinUdpServer::MarlquinUdpServer() : MarlquinUdpServer(Config{}) {}

MarlquinUdpServer::MarlquinUdpServer(Config config) : m_config(std::move(config)) {}

MarlquinUdpServer::~MarlquinUdpServer() {
    stop();
}

bool MarlquinUdpServer::start(DevicesChangeFn onDevicesChange, FailureFn onUdpFailed) {
    stop();
    // Assigned only after stop has joined both threads, so no thread reads the callback while it
    // changes.
    m_onUdpFailed = std::move(onUdpFailed);
    const ServerInfo me = ServerInfo::me();
    if (!m_socket.bind(me.port, m_config.bindAddress)) {
        setLastError(m_socket.lastError());
        m_socket.close();
        return false;
    }
    // Set before the threads exist: both loops run while it holds.
    m_running = true;
    m_recvThread = std::thread(&MarlquinUdpServer::receiveLoop, this, std::move(onDevicesChange));
    m_broadcastThread = std::thread(&MarlquinUdpServer::broadcastLoop, this);
    return true;
}

void MarlquinUdpServer::stop() {
    bool wasRunning = false;
    {
        std::lock_guard lock(m_wakeMutex);
        // Cleared under the wake mutex: a broadcast thread between its predicate check and its
        // wait would otherwise miss the notify below and sleep a full interval.
        wasRunning = m_running.exchange(false);
    }
    m_wake.notify_all();
    // The broadcast thread ends first, so no announcement can follow the "bye"
    // and bring this device back into the peers' tables.
    if (m_broadcastThread.joinable()) {
        m_broadcastThread.join();
    }
    if (wasRunning) {
        broadcast(makeMessage("bye", ServerInfo::me()));
    }
    m_socket.shutdown();
    if (m_recvThread.joinable()) {
        m_recvThread.join();
    }
    // Closed only now: a descriptor closed under a waiting reader could be
    // reused by another open before the reader notices.
    m_socket.close();
}

void MarlquinUdpServer::receiveLoop(DevicesChangeFn onDevicesChange) {
    std::string buffer;
    std::string source;
    while (true) {
        // shutdown wakes this call; m_running is checked before n, so a wake during stop ends the
        // loop instead of being taken as data or as an error.
        const int32_t n = m_socket.recvFrom(buffer, source, kMaxDatagram);
        if (!m_running) {
            return;
        }
        if (n < 0) {
            // A lasting failure must neither end discovery nor spin.
            waitUnlessStopped(100);
            continue;
        }
        // Anyone on the network can send an empty datagram; it means nothing.
        if (n == 0) {
            continue;
        }
        handleDatagram(buffer.substr(0, static_cast<size_t>(n)), source, onDevicesChange);
    }
}

void MarlquinUdpServer::handleDatagram(const std::string& text, const std::string& source,
                                       const DevicesChangeFn& onDevicesChange) {
    const std::vector<std::string> own = localIPs();
    // Our own broadcasts come back to this socket; anything from a local discovery address is
    // dropped, so this device never lists itself.
    if (std::find(own.begin(), own.end(), source) != own.end()) {
        return;
    }
    const JsonValue json = JsonValue::parse(text);
    const ServerInfo peer = ServerInfo::fromJson(json);
    if (peer.uid.empty()) {
        return;
    }
    const std::string msg = json.get("msg").toString();
    if (msg != "client" && msg != "server" && msg != "bye") {
        return;
    }
    const ServerInfo me = ServerInfo::me();
    // A query is answered straight to its sender on our own port and changes nothing in the table.
    if (msg == "client") {
        if (m_socket.sendTo(source, static_cast<uint16_t>(me.port), makeMessage("server", me)) <
            0) {
            reportFailure("send server msg to remote failed. " + m_socket.lastError());
        }
        return;
    }
    ServerItem item(source, me.port, peer);
    const ServerKey key{source, me.port};
    if (msg == "server") {
        item.lastSeen = now();
        bool present = false;
        {
            std::lock_guard lock(m_mutex);
            // Looked up before the store, which always reinserts the key: only a key absent before
            // counts as New, so repeated announcements stay silent.
            present = m_servers.contains(key);
            if (!storeAnnouncedLocked(key, item, item.lastSeen)) {
                return;
            }
        }
        if (!present) {
            callSafely(onDevicesChange, item, ServerItemStatus::New);
        }
        return;
    }
    {
        // A "bye" removes the entry and is reported as Left even when the key was not in the
        // table.
        std::lock_guard lock(m_mutex);
        eraseLocked(key);
    }
    callSafely(onDevicesChange, item, ServerItemStatus::Left);
}

void MarlquinUdpServer::broadcastLoop() {
    while (m_running) {
        removeExpired(now());
        if (!broadcast(makeMessage("server", ServerInfo::me()))) {
            reportFailure("broadcast(server) failed. " + lastError());
        }
        waitUnlessStopped(m_config.broadcastIntervalMs);
    }
}

bool MarlquinUdpServer::storeAnnouncedLocked(const ServerKey& key, const ServerItem& item,
                                             int64_t nowMs) {
    // Example with the default limit of 1024: the oldest entry was heard at 10000 ms. A newcomer
    // at 11000 ms sees 1000 < 1500 and is refused; one at 11600 ms sees 1600 and replaces it. A
    // key already present skips this and is refreshed in place.
    if (!m_servers.contains(key) && m_servers.size() >= m_config.maxDevices) {
        const auto oldest = m_bySeen.begin();
        if (oldest == m_bySeen.end() || nowMs - oldest->first < kReplaceableAfterMs) {
            return false;
        }
        // A copy: the erase frees the index entry that holds the key.
        eraseLocked(ServerKey(oldest->second));
    }
    // Erasing first drops the old index entry; the fresh item then goes in with its new id and
    // time.
    eraseLocked(key);
    m_servers.emplace(key, item);
    // Entries with lastSeen 0 stay out of the index, so they are never picked for replacement or
    // expiry.
    if (item.lastSeen != 0) {
        m_bySeen.emplace(item.lastSeen, key);
    }
    return true;
}

void MarlquinUdpServer::eraseLocked(const ServerKey& key) {
    const auto found = m_servers.find(key);
    if (found == m_servers.end()) {
        return;
    }
    // The index is keyed by the stored item's lastSeen, so both containers must change together
    // under m_mutex to stay in step.
    m_bySeen.erase({found->second.lastSeen, key});
    m_servers.erase(found);
}

void MarlquinUdpServer::removeExpired(int64_t nowMs) {
    std::lock_guard lock(m_mutex);
    // The index is ordered by time, so only the front needs checking. With the 6000 ms expiry, an
    // entry last seen at 10000 ms goes at 16000 ms, while one seen at 10001 ms stays.
    while (!m_bySeen.empty() && nowMs - m_bySeen.begin()->first >= kExpiryMs) {
        eraseLocked(ServerKey(m_bySeen.begin()->second));
    }
}

void MarlquinUdpServer::waitUnlessStopped(int64_t ms) {
    std::unique_lock lock(m_wakeMutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_running; });
}

std::vector<MarlquinUdpServer::ServerItem> MarlquinUdpServer::getServers(
    const std::string& uid) const {
    std::vector<ServerItem> items;
    {
        std::lock_guard lock(m_mutex);
        // Copied under the lock and sorted after it, so the lock is not held during the sort.
        for (const auto& [key, item] : m_servers) {
            if (uid.empty() || item.server.uid == uid) {
                items.push_back(item);
            }
        }
    }
    std::sort(items.begin(), items.end(),
              [](const ServerItem& a, const ServerItem& b) { return a.id < b.id; });
    return items;
}

void MarlquinUdpServer::saveItem(const std::string& ip, int32_t port, const ServerInfo& server) {
    std::lock_guard lock(m_mutex);
    const ServerKey key{ip, port};
    // Its last-seen time stays, and with it its place in m_bySeen.
    if (const auto found = m_servers.find(key); found != m_servers.end()) {
        found->second.server = server;
        return;
    }
    // saveItem does not check maxDevices, and the new entry gets lastSeen 0.
    m_servers.emplace(key, ServerItem(ip, port, server));
}

std::vector<std::string> MarlquinUdpServer::localIPs() {
    std::vector<std::string> ips;
    for (const platform::DiscoveryAddress& own : platform::discoveryAddresses()) {
        ips.push_back(own.address);
    }
    return ips;
}

std::string MarlquinUdpServer::makeMessage(const std::string& msg, const ServerInfo& server) {
    JsonValue json = server.toJson(ServerInfo::Pwd::Hidden);
    json.setString("msg", msg);
    return json.toJsonString();
}

bool MarlquinUdpServer::broadcast(const std::string& message) {
    // A fresh unbound socket per call, so sends go out from a system-chosen port rather than from
    // the bound one the receive thread waits on.
    UdpSocket socket;
    if (!socket.setBroadcast(true)) {
        setLastError("MarlquinUdpServer::broadcast failed. " + socket.lastError());
        return false;
    }
    setLastError("");
    const auto port = static_cast<uint16_t>(ServerInfo::me().port & 0xFFFF);
    bool ok = true;
    std::set<std::string> sent;
    for (const platform::DiscoveryAddress& own : platform::discoveryAddresses()) {
        const std::string& target = own.broadcast;
        // Several local addresses on one network share a broadcast address; the set makes sure it
        // is sent to once.
        if (target.empty() || !sent.insert(target).second) {
            continue;
        }
        if (socket.sendTo(target, port, message) < 0) {
            setLastError("MarlquinUdpServer::broadcast(" + target + ") failed. " +
                         socket.lastError());
            ok = false;
        }
    }
    return ok;
}

std::string MarlquinUdpServer::lastError() const {
    std::lock_guard lock(m_errorMutex);
    return m_lastError;
}

void MarlquinUdpServer::reportFailure(const std::string& text) const {
    callSafely(m_onUdpFailed, text);
}

void MarlquinUdpServer::setLastError(std::string text) {
    std::lock_guard lock(m_errorMutex);
    m_lastError = std::move(text);
}

int64_t MarlquinUdpServer::now() const {
    // The clock given in Config wins when set, so expiry can be driven by any time source.
    return m_config.steadyNowMs ? m_config.steadyNowMs() : steadyClockMs();
}
