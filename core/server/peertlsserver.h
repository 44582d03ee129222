#pragma once

#include "core/server/connectionthreads.h"
#include "core/server/httplibadapter.h"
#include "core/server/largebodyplaces.h"
#include "core/server/peerconnections.h"
#include "core/server/peerlimits.h"
#include "core/server/tlsidentity.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

class MarlquinHttpServer;
class PeerTlsStream;
struct PeerRoute;

// The network side of the peer server: it accepts connections on its own
// socket, admits them within the connection limits, runs each one on a
// thread of its own through the TLS handshake and its requests, and decides
// on each request once its headers are in; the HTTP library (through
// HttplibAdapter, the one place that knows it) parses the requests, routes
// them and writes the answers, and every peer route is handed on to
// `owner`. It exists while the owner listens; the owner binds, serves and
// stops it.
class PeerTlsServer final : private HttplibAdapter::Steps {
public:
    PeerTlsServer(const TlsIdentity& identity, const MarlquinHttpServer& owner,
                  peerlimits::ServerLimits limits = {});
    ~PeerTlsServer();
    PeerTlsServer(const PeerTlsServer&) = delete;
    PeerTlsServer& operator=(const PeerTlsServer&) = delete;

    // False when the identity does not parse or does not match.
    bool isValid() const { return m_http.isValid(); }
    // The TLS settings every connection is made from.
    SSL_CTX* sslContext() const { return m_http.sslContext(); }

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
    using Connection = HttplibAdapter::Connection;
    using Admission = HttplibAdapter::Admission;

    // A place for a large body of `address`, in its turn (see LargeBodyPlaces).
    bool takeLargeBody(Connection& connection, const std::string& address);
    void releaseLargeBody(Connection& connection);

    void serveConnection(int sock, const std::string& address, int port, uint64_t id);
    void runRequests(PeerTlsStream& stream, Connection& connection);
    // Accepting ended: the listening socket closes at once, freeing the port.
    void closeListener();

    // A request that no route serves, that is too large or that lacks the
    // password is refused on its headers, and its body is never read.
    Admission admit(Connection& connection, const HttplibAdapter::Head& head,
                    PeerResponse& refusal) override;
    void beginAnswer(Connection& connection) override;
    void handle(const PeerRoute& route, const PeerRequest& req, PeerResponse& res) override;
    void bodyDropped(Connection& connection) override;
    void answered(Connection& connection) override;

    const MarlquinHttpServer& m_owner;
    const peerlimits::ServerLimits m_limits;
    PeerConnections m_connections;
    // Requests reading or handling a large body right now, and those waiting.
    LargeBodyPlaces m_largeBodies{peerlimits::kMaxLargeBodiesAtOnce};
    HttplibAdapter m_http;
    ConnectionThreads m_threads;
    std::mutex m_listenMutex;
    int m_listenFd = -1;
    bool m_stopRequested = false;
};
