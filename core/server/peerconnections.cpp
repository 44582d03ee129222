#include "core/server/peerconnections.h"

#include <sys/socket.h>

PeerConnections::PeerConnections(size_t maxPerAddress, size_t maxInAll)
    : m_maxPerAddress(maxPerAddress), m_maxInAll(maxInAll) {}

uint64_t PeerConnections::admit(int sock, const std::string& address) {
    std::lock_guard lock(m_mutex);
    size_t& fromAddress = m_perAddress[address];
    if (m_connections.size() >= m_maxInAll || fromAddress >= m_maxPerAddress) {
        if (fromAddress == 0) {
            m_perAddress.erase(address);
        }
        return 0;
    }
    ++fromAddress;
    const uint64_t id = m_nextId++;
    m_connections.emplace(id, Connection{sock, address, false});
    if (m_closing != Closing::None) {
        ::shutdown(sock, SHUT_RDWR);
    }
    return id;
}

void PeerConnections::setAnswering(uint64_t id, bool answering) {
    std::lock_guard lock(m_mutex);
    const auto found = m_connections.find(id);
    if (found == m_connections.end()) {
        return;
    }
    found->second.answering = answering;
    if (!answering && m_closing != Closing::None) {
        // The answer is written: the connection ends here instead of
        // waiting for a next request.
        ::shutdown(found->second.sock, SHUT_RDWR);
    }
}

void PeerConnections::forget(uint64_t id) {
    std::lock_guard lock(m_mutex);
    const auto found = m_connections.find(id);
    if (found == m_connections.end()) {
        return;
    }
    const auto fromAddress = m_perAddress.find(found->second.address);
    if (fromAddress != m_perAddress.end() && --fromAddress->second == 0) {
        m_perAddress.erase(fromAddress);
    }
    m_connections.erase(found);
}

void PeerConnections::closeIdle() {
    closeWhere(Closing::Idle);
}

void PeerConnections::closeAll() {
    closeWhere(Closing::All);
}

size_t PeerConnections::count() const {
    std::lock_guard lock(m_mutex);
    return m_connections.size();
}

void PeerConnections::closeWhere(Closing closing) {
    std::lock_guard lock(m_mutex);
    if (closing <= m_closing) {
        return;
    }
    m_closing = closing;
    for (const auto& [id, connection] : m_connections) {
        if (closing == Closing::All || !connection.answering) {
            ::shutdown(connection.sock, SHUT_RDWR);
        }
    }
}
