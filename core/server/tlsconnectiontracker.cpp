#include "core/server/tlsconnectiontracker.h"

#include <sys/socket.h>

namespace {

// The context's slot for its tracker, read when a handshake starts.
int contextSlot() {
    static const int slot = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return slot;
}

}  // namespace

// The slot for the tracker on each recorded connection: its free callback is
// how the tracker learns that the connection ends.
int TlsConnectionTracker::connectionSlot() {
    static const int slot = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &onFree);
    return slot;
}

bool TlsConnectionTracker::attach(SSL_CTX* ctx) {
    if (ctx == nullptr || contextSlot() < 0 || connectionSlot() < 0 ||
        SSL_CTX_set_ex_data(ctx, contextSlot(), this) != 1) {
        return false;
    }
    SSL_CTX_set_info_callback(ctx, &onInfo);
    return true;
}

void TlsConnectionTracker::beginAnswer(const SSL* ssl) {
    setAnswering(ssl, true);
}

void TlsConnectionTracker::endAnswer(const SSL* ssl) {
    setAnswering(ssl, false);
}

void TlsConnectionTracker::closeIdle() {
    closeWhere(Closing::Idle);
}

void TlsConnectionTracker::closeAll() {
    closeWhere(Closing::All);
}

std::size_t TlsConnectionTracker::count() const {
    std::lock_guard lock(m_mutex);
    return m_connections.size();
}

void TlsConnectionTracker::onInfo(const SSL* ssl, int where, int) {
    if ((where & SSL_CB_HANDSHAKE_START) == 0) {
        return;
    }
    auto* tracker = static_cast<TlsConnectionTracker*>(
        SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextSlot()));
    if (tracker != nullptr) {
        // OpenSSL hands the callback a const pointer to the very connection
        // it is driving; the tracker only attaches its own slot to it.
        tracker->record(const_cast<SSL*>(ssl));
    }
}

void TlsConnectionTracker::onFree(void* parent, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
    // Called for every SSL object of the process, also those of clients,
    // which carry no tracker.
    if (ptr != nullptr) {
        static_cast<TlsConnectionTracker*>(ptr)->forget(static_cast<const SSL*>(parent));
    }
}

void TlsConnectionTracker::record(SSL* ssl) {
    const int sock = SSL_get_fd(ssl);
    if (sock < 0) {
        return;
    }
    std::lock_guard lock(m_mutex);
    // A renegotiation or a TLS 1.3 ticket starts another handshake on the
    // same connection: recording it again changes nothing.
    if (m_connections.emplace(ssl, Connection{sock, false}).second) {
        SSL_set_ex_data(ssl, connectionSlot(), this);
    }
    if (m_closing != Closing::None) {
        ::shutdown(sock, SHUT_RDWR);
    }
}

void TlsConnectionTracker::forget(const SSL* ssl) {
    std::lock_guard lock(m_mutex);
    m_connections.erase(ssl);
}

void TlsConnectionTracker::setAnswering(const SSL* ssl, bool answering) {
    std::lock_guard lock(m_mutex);
    const auto found = m_connections.find(ssl);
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

void TlsConnectionTracker::closeWhere(Closing closing) {
    std::lock_guard lock(m_mutex);
    if (closing <= m_closing) {
        return;
    }
    m_closing = closing;
    for (const auto& [ssl, connection] : m_connections) {
        if (closing == Closing::All || !connection.answering) {
            ::shutdown(connection.sock, SHUT_RDWR);
        }
    }
}
