/*
 * Keeps the connections by id and a count of places held per address, all under one mutex. admit()
 * records a connection, setAnswering() marks it waiting or answering, and forget() removes it.
 * When every place is taken, takePlaceFor() uses placeToGiveUp() to pick a victim and shuts it
 * down, moving it from its address's count into m_givenUp until its thread forgets it. The closing
 * level set by closeIdle() and closeAll() is read again by admit() and setAnswering(), so
 * connections arriving or finishing later are shut down too.
 */
#include "core/server/peerconnections.h"

#include <sys/socket.h>

#include <algorithm>

PeerConnections::PeerConnections(size_t maxPerAddress, size_t maxInAll, size_t maxClosing)
    : m_maxPerAddress(maxPerAddress), m_maxInAll(maxInAll), m_maxClosing(maxClosing) {}

uint64_t PeerConnections::admit(int sock, const std::string& address) {
    std::lock_guard lock(m_mutex);
    const auto held = m_perAddress.find(address);
    if (held != m_perAddress.end() && held->second >= m_maxPerAddress) {
        return 0;
    }
    // Places in use leave out given-up connections. The per-address check comes first, so an
    // address at its own limit is refused even when a place could be taken over.
    if (m_connections.size() - m_givenUp >= m_maxInAll && !takePlaceFor(address)) {
        return 0;
    }
    // Counted only after takePlaceFor(), which therefore sees the newcomer's address without it.
    // Ids start at 1, so 0 stays free to mean refusal.
    ++m_perAddress[address];
    const uint64_t id = m_nextId++;
    m_connections.emplace(id, Connection{sock, address, false, false, m_nextSince++});
    if (m_closing != Closing::None) {
        ::shutdown(sock, SHUT_RDWR);
    }
    return id;
}

bool PeerConnections::takePlaceFor(const std::string& address) {
    // m_maxClosing bounds the connections that are shut down but not yet forgotten.
    if (m_givenUp >= m_maxClosing || m_perAddress.empty()) {
        return false;
    }
    // Example: every place is taken, one address holds 100 and the newcomer's address holds 3.
    // Then 3 + 1 < 100, so one of the 100 is shut down. If the newcomer's address held 99, then 99
    // + 1 >= 100 and the newcomer is refused. Ties for the most go to the first address in map
    // order.
    const auto most = std::max_element(
        m_perAddress.begin(), m_perAddress.end(),
        [](const auto& left, const auto& right) { return left.second < right.second; });
    const auto own = m_perAddress.find(address);
    const size_t ownCount = own == m_perAddress.end() ? 0 : own->second;
    // Only from an address that still holds more than the newcomer's will:
    // addresses holding alike keep what they hold.
    if (ownCount + 1 >= most->second) {
        return false;
    }
    const auto victim = placeToGiveUp(most->first);
    if (victim == m_connections.end()) {
        return false;
    }
    victim->second.givenUp = true;
    ++m_givenUp;
    // The check above leaves most->second at 2 or more here, so it never drops to 0 and the entry
    // stays.
    --most->second;
    ::shutdown(victim->second.sock, SHUT_RDWR);
    return true;
}

PeerConnections::Connections::iterator PeerConnections::placeToGiveUp(const std::string& address) {
    // A connection waiting for a request before one making an answer; the
    // one waiting longest first.
    auto chosen = m_connections.end();
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        const Connection& connection = it->second;
        if (connection.givenUp || connection.address != address) {
            continue;
        }
        // false orders before true, so a waiting connection is chosen before an answering one;
        // among equals the lower since wins.
        if (chosen == m_connections.end() ||
            std::make_pair(connection.answering, connection.since) <
                std::make_pair(chosen->second.answering, chosen->second.since)) {
            chosen = it;
        }
    }
    return chosen;
}

void PeerConnections::setAnswering(uint64_t id, bool answering) {
    std::lock_guard lock(m_mutex);
    const auto found = m_connections.find(id);
    if (found == m_connections.end()) {
        return;
    }
    found->second.answering = answering;
    found->second.since = m_nextSince++;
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
    // takePlaceFor() already took a given-up connection off its address's count. Erasing counts
    // that reach zero keeps m_perAddress to addresses that hold places.
    if (found->second.givenUp) {
        --m_givenUp;
    } else {
        const auto fromAddress = m_perAddress.find(found->second.address);
        if (fromAddress != m_perAddress.end() && --fromAddress->second == 0) {
            m_perAddress.erase(fromAddress);
        }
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

size_t PeerConnections::heldBy(const std::string& address) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_perAddress.find(address);
    return found == m_perAddress.end() ? 0 : found->second;
}

void PeerConnections::closeWhere(Closing closing) {
    std::lock_guard lock(m_mutex);
    // The level only rises: Idle then All also shuts the answering ones, while a repeat, or Idle
    // after All, does nothing.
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
