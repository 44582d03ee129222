#include "core/server/peertlsserver.h"

#include "core/server/marlquinhttpserver.h"
#include "core/server/peerexchange.h"
#include "core/server/peerroutes.h"
#include "core/server/peertlsstream.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

using namespace peerlimits;
using Clock = std::chrono::steady_clock;

namespace {

// A peer that closes its connection while its answer is written must not
// end the process: the write then fails with EPIPE on this thread only.
void blockBrokenPipeSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool isPassingAcceptError(int error) {
    // Network errors of the connection being accepted, and a signal: the
    // next connection may be fine.
    switch (error) {
        case EINTR:
        case EAGAIN:
        case ECONNABORTED:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
            return true;
        default:
            return false;
    }
}

bool isResourceAcceptError(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// After an answer that left a body unread: tells the peer the connection
// ends and drops what it still sends for a moment, so that it reads the
// answer rather than a reset, then lets it go.
void lingerBeforeClose(SSL* ssl, int sock) {
    SSL_shutdown(ssl);
    ::shutdown(sock, SHUT_WR);
    const auto until = Clock::now() + kLingerTime;
    char sink[16 * 1024];
    size_t dropped = 0;
    while (dropped < kLingerBytes) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd entry{sock, POLLIN, 0};
        if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left)) <= 0) {
            return;
        }
        const ssize_t got = ::recv(sock, sink, sizeof sink, MSG_DONTWAIT);
        if (got <= 0) {
            return;
        }
        dropped += static_cast<size_t>(got);
    }
}

}  // namespace

bool PeerTlsServer::takeLargeBody(Connection& connection, const std::string& address) {
    if (connection.holdsLargeBody) {
        return true;
    }
    PeerTlsStream& stream = *connection.stream;
    if (!m_largeBodies.take(address, Clock::now() + m_limits.largeBodyWait,
                            [&stream] { return stream.hungUp(); })) {
        return false;
    }
    connection.holdsLargeBody = true;
    return true;
}

void PeerTlsServer::releaseLargeBody(Connection& connection) {
    if (connection.holdsLargeBody) {
        connection.holdsLargeBody = false;
        std::string address;
        int port = 0;
        connection.stream->remoteAddress(address, port);
        m_largeBodies.release(address);
    }
}

PeerTlsServer::PeerTlsServer(const TlsIdentity& identity, const MarlquinHttpServer& owner,
                             peerlimits::ServerLimits limits)
    : m_owner(owner),
      m_limits(limits),
      m_connections(limits.maxConnectionsPerAddress, limits.maxConnections, kMaxConnectionsClosing),
      m_http(identity.certificate().get(), identity.privateKey().get(), *this) {}

PeerTlsServer::~PeerTlsServer() {
    closeListener();
}

HttplibAdapter::Admission PeerTlsServer::admit(Connection& connection,
                                               const HttplibAdapter::Head& head,
                                               PeerResponse& refusal) {
    if (head.route == nullptr) {
        refusal.status = 404;
        return Admission::Refuse;
    }
    if (head.headerLines > kMaxHeaderCount) {
        refusal.fail(431, "Too many header lines.");
        return Admission::Refuse;
    }
    if (head.route->password == PeerRoute::Password::Checked) {
        PeerRequest probe;
        probe.pwd = head.pwd;
        probe.remoteAddr = head.remoteAddr;
        if (!m_owner.checkPassword(probe, refusal)) {
            return Admission::Refuse;
        }
    }
    if (head.route->method == PeerRoute::Method::Get) {
        connection.stream->allowReads(0, Clock::now());
        // No body is read for a GET: what follows would be taken for the
        // next request.
        return head.declaresBody ? Admission::ServeThenClose : Admission::Serve;
    }
    const size_t limit = maxBodyBytes(head.route->body);
    if (head.declaredLength && *head.declaredLength > limit) {
        refusal.fail(413, kRequestTooLarge);
        return Admission::Refuse;
    }
    const bool large = !head.declaredLength || *head.declaredLength > kMaxSmallBodyBytes;
    if (large && !takeLargeBody(connection, head.remoteAddr)) {
        refusal.fail(503, "Too many large requests at once. Try again later.");
        return Admission::Refuse;
    }
    const auto start = Clock::now();
    connection.stream->allowReads(limit + kBodyFramingBytes, start + m_limits.bodyDeadline);
    if (large) {
        // The place is the only one: a body that dribbles gives it up.
        connection.stream->requirePace(start, m_limits.largeBodyGrace,
                                       m_limits.minLargeBodyBytesPerSecond);
    }
    return Admission::Serve;
}

void PeerTlsServer::beginAnswer(Connection& connection) {
    // From the route's start to its answer's last byte, a stop lets the
    // connection finish.
    m_connections.setAnswering(connection.id, true);
    connection.stream->allowReads(0, Clock::now());
}

void PeerTlsServer::handle(const PeerRoute& route, const PeerRequest& req, PeerResponse& res) {
    m_owner.handle(route, req, res);
}

void PeerTlsServer::bodyDropped(Connection& connection) {
    // The place bounds the large bodies held at once; the answer needs none.
    releaseLargeBody(connection);
}

void PeerTlsServer::answered(Connection& connection) {
    releaseLargeBody(connection);
    m_connections.setAnswering(connection.id, false);
}

int PeerTlsServer::bindTo(const std::string& host, int port) {
    errno = 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (port < 0 || port > 65535 || ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        errno = EADDRNOTAVAIL;
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // Only SO_REUSEADDR: with SO_REUSEPORT a second server could bind the
    // same port and share its connections instead of being told it is taken.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t size = sizeof addr;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, kListenBacklog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    std::lock_guard lock(m_listenMutex);
    m_listenFd = fd;
    m_http.markListening(fd);
    return ntohs(addr.sin_port);
}

int PeerTlsServer::serve() {
    int listenFd = -1;
    {
        std::lock_guard lock(m_listenMutex);
        listenFd = m_stopRequested ? -1 : m_listenFd;
    }
    int failure = 0;
    while (listenFd >= 0) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int sock = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &size,
                                   SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (sock < 0) {
            const int error = errno;
            if (isPassingAcceptError(error)) {
                continue;
            }
            if (isResourceAcceptError(error)) {
                std::this_thread::sleep_for(kAcceptRetryPause);
                continue;
            }
            // stopServing() ends accepting this way too (EINVAL).
            failure = error != 0 ? error : EIO;
            break;
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        const std::string address = text;
        const uint64_t id = m_connections.admit(sock, address);
        if (id == 0) {
            ::close(sock);
            continue;
        }
        const int on = 1;
        // Without it, a small answer after a large one waits for the peer's
        // delayed acknowledgement (about 40 ms per chunk request).
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const int port = ntohs(peer.sin_port);
        if (!m_threads.start(
                [this, sock, address, port, id] { serveConnection(sock, address, port, id); })) {
            m_connections.forget(id);
            ::close(sock);
        }
    }
    closeListener();
    // Idle connections end now, those answering once their answer is out.
    m_connections.closeIdle();
    m_threads.joinAll();
    std::lock_guard lock(m_listenMutex);
    return m_stopRequested ? 0 : failure;
}

void PeerTlsServer::serveConnection(int sock, const std::string& address, int port, uint64_t id) {
    blockBrokenPipeSignal();
    const auto accepted = Clock::now();
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(m_http.sslContext()), &SSL_free);
    if (ssl && SSL_set_fd(ssl.get(), sock) == 1) {
        PeerTlsStream stream(ssl.get(), sock, address, port, m_limits.ioTimeout);
        Connection connection{id, &stream};
        // The handshake counts against the first request's header deadline.
        stream.allowReads(kMaxHeaderBlockBytes, accepted + m_limits.headerDeadline);
        if (stream.handshake(accepted + m_limits.headerDeadline)) {
            runRequests(stream, connection);
        }
        // A request cut off before its answer still gives its place back.
        releaseLargeBody(connection);
        // Also after a body cut off for its size or its time: its peer, most
        // likely still sending, gets to read why.
        if (connection.closeAfterAnswer && !stream.failed()) {
            lingerBeforeClose(ssl.get(), sock);
        }
    }
    ssl.reset();
    m_connections.forget(id);
    ::close(sock);
}

void PeerTlsServer::runRequests(PeerTlsStream& stream, Connection& connection) {
    for (size_t served = 0; served < kKeepAliveMaxCount; ++served) {
        // The first request's deadline runs from the connection's start
        // (set by the caller); each later one's from its first byte.
        if (served > 0) {
            if (!stream.waitForRequest(Clock::now() + kKeepAliveTimeout)) {
                return;
            }
            stream.allowReads(kMaxHeaderBlockBytes, Clock::now() + m_limits.headerDeadline);
        }
        bool peerCloses = false;
        const bool keep =
            m_http.serveRequest(connection, served + 1 == kKeepAliveMaxCount, peerCloses);
        if (!keep || peerCloses || connection.closeAfterAnswer || stream.broken()) {
            return;
        }
    }
}

void PeerTlsServer::stopServing() {
    {
        std::lock_guard lock(m_listenMutex);
        m_stopRequested = true;
        if (m_listenFd >= 0) {
            // Ends accept() with EINVAL, also one that has not started yet.
            ::shutdown(m_listenFd, SHUT_RDWR);
        }
    }
    m_connections.closeIdle();
}

void PeerTlsServer::cutConnections() {
    m_connections.closeAll();
}

size_t PeerTlsServer::openConnections() const {
    return m_connections.count();
}

void PeerTlsServer::closeListener() {
    std::lock_guard lock(m_listenMutex);
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
}
