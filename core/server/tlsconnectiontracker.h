#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <map>
#include <mutex>

// The sockets of the TLS connections a server has accepted and not yet
// closed, so that stopping it can close them from outside instead of waiting
// out each client's read and write timeouts.
//
// A connection is recorded when its handshake starts (its first read) and
// forgotten when its SSL object is freed. The network library frees the SSL
// object before it closes the socket, so a recorded number always names the
// connection's own socket, never a later file that reuses the number.
class TlsConnectionTracker {
public:
    TlsConnectionTracker() = default;
    TlsConnectionTracker(const TlsConnectionTracker&) = delete;
    TlsConnectionTracker& operator=(const TlsConnectionTracker&) = delete;

    // Follows every connection made from `ctx`. The tracker must outlive
    // every SSL object made from it. False when OpenSSL refused.
    bool attach(SSL_CTX* ctx);

    // The connection has a whole request and its answer is being made and
    // written, until endAnswer().
    void beginAnswer(const SSL* ssl);
    void endAnswer(const SSL* ssl);

    // Closes (shuts down both ways) every connection that is not answering,
    // each one that finishes its answer from now on and each new one.
    void closeIdle();
    // Closes every connection, now and from now on.
    void closeAll();

    // The connections recorded and not yet freed.
    std::size_t count() const;

private:
    enum class Closing { None, Idle, All };
    struct Connection {
        int sock = -1;
        bool answering = false;
    };

    static int connectionSlot();
    static void onInfo(const SSL* ssl, int where, int ret);
    static void onFree(void* parent, void* ptr, CRYPTO_EX_DATA* ad, int idx, long argl, void* argp);

    void record(SSL* ssl);
    void forget(const SSL* ssl);
    void setAnswering(const SSL* ssl, bool answering);
    void closeWhere(Closing closing);

    mutable std::mutex m_mutex;
    Closing m_closing = Closing::None;
    std::map<const SSL*, Connection> m_connections;
};
