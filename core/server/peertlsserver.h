#pragma once

#include "core/server/connectionthreads.h"
#include "core/server/peerconnections.h"
#include "core/server/peerlimits.h"
#include "core/server/tlsidentity.h"

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

class MarlquinHttpServer;
class PeerTlsStream;
struct PeerRoute;

// The network side of the peer server: it accepts connections on its own
// socket, admits them within the connection limits, runs each one on a
// thread of its own through the TLS handshake and its requests, and hands
// every request to cpp-httplib's TLS server for parsing, routing and writing
// the answer; every peer route is handed on to `owner`. It exists while the
// owner listens; the owner binds, serves and stops it.
//
// What this relies on inside cpp-httplib 0.11.4 (the only place that does):
// - Server::process_request (protected) reads one request from a Stream,
//   calls the setup function, then the pre-routing handler once the
//   headers are in and before any body is read, then the route, writes the
//   answer and calls the logger when the answer is written. It returns
//   false when the connection must close.
// - An answer from a content provider is streamed only while `svr_sock_`
//   is not INVALID_SOCKET; nothing else of the library reads it here.
// - A POST route given a content reader reads its body only through it.
class PeerTlsServer : public httplib::SSLServer {
public:
    // `is_valid()` is false when the identity does not parse or does not match.
    PeerTlsServer(const TlsIdentity& identity, const MarlquinHttpServer& owner,
                  peerlimits::ServerLimits limits = {});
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
    // The connections open right now.
    size_t openConnections() const;

private:
    struct Connection;
    // The connection a request arrived on; none for a request of no connection.
    static Connection* connectionOf(const httplib::Request& req);
    // The answer to `req` is the connection's last: the rest of the
    // request may be left unread.
    static void endAfterAnswer(const httplib::Request& req, httplib::Response& res);
    // A place for a large body, while fewer than the limit are taken.
    bool takeLargeBody(Connection& connection);
    void releaseLargeBody(Connection& connection);

    void serveConnection(int sock, const std::string& address, int port, uint64_t id);
    void runRequests(SSL* ssl, PeerTlsStream& stream, Connection& connection);
    // Decides on a request once its headers are in: a request that no route
    // serves, that is too large or that lacks the password is answered here
    // and its body is never read.
    HandlerResponse admitRequest(const httplib::Request& req, httplib::Response& res);
    const PeerRoute* findRoute(const std::string& method, const std::string& path) const;
    void registerRoutes();
    // Accepting ended: the listening socket closes at once, freeing the port.
    void closeListener();

    const MarlquinHttpServer& m_owner;
    const peerlimits::ServerLimits m_limits;
    // The routes' patterns, in the order they are matched.
    std::vector<std::regex> m_patterns;
    PeerConnections m_connections;
    // Requests reading or handling a large body right now.
    std::atomic<size_t> m_largeBodies{0};
    ConnectionThreads m_threads;
    std::mutex m_listenMutex;
    int m_listenFd = -1;
    bool m_stopRequested = false;
};
