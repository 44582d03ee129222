#pragma once

#include "core/server/tlsconnectiontracker.h"
#include "core/server/tlsidentity.h"

#include <httplib.h>

#include <cstddef>
#include <ctime>
#include <mutex>
#include <string>

class MarlquinHttpServer;

// The network side of the peer server: cpp-httplib's TLS server with the
// device's identity and every peer route, each handed to `owner`. It exists
// while the owner listens; the owner binds, serves and stops it.
//
// The listening socket has two descriptors: the library's, which only the
// library closes (when its accept loop ends), and this server's own, which
// stopServing() shuts down and which is closed as soon as the loop ended. So
// nothing here ever closes or shuts down a number the library already closed.
class PeerTlsServer : public httplib::SSLServer {
public:
    // A file's chunks follow one another on one connection; the library's
    // default of 5 requests would make the peer reconnect (a new TLS
    // handshake) every 50 MiB.
    static constexpr size_t kKeepAliveMaxCount = 1000;
    // Short, so idle connections do not hold the library's workers for long;
    // a client that sends its next chunk request at once never notices.
    static constexpr time_t kKeepAliveSeconds = 2;
    // The largest request body: far above any task offer or share request,
    // far below what could exhaust memory on every worker at once.
    static constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;

    // The worker threads that serve connections; more connections wait in
    // the library's queue.
    static size_t workerCount();

    // `is_valid()` is false when the identity does not parse or does not match.
    PeerTlsServer(const TlsIdentity& identity, const MarlquinHttpServer& owner);
    ~PeerTlsServer() override;

    // Binds and listens on `host`:`port` (0: a free port). Returns the port,
    // or -1 with errno telling why.
    int bindTo(const std::string& host, int port);
    // Accepts and serves connections until stopServing() or until accepting
    // fails; returns once every connection is closed. 0 after stopServing(),
    // else the error that ended accepting (never 0).
    int serve();
    // Ends accepting, whether serve() runs yet or not, and closes every
    // connection except those answering a request, each of which closes
    // once its answer is written.
    void stopServing();
    // Closes every connection in both directions, answers under way too.
    void cutConnections();
    // The TLS connections open right now.
    size_t openConnections() const;

private:
    // Called on the accept loop's thread as soon as the loop ended, with the
    // errno of the failure that ended it.
    void acceptLoopEnded(int error);

    TlsConnectionTracker m_connections;
    std::mutex m_listenMutex;
    // This server's own descriptor of the listening socket, -1 once closed.
    int m_ownListenFd = -1;
    bool m_stopRequested = false;
    int m_acceptError = 0;
};
