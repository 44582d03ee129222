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
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

// Written against the library's behaviour listed in the header; another
// version must be checked against that list before it is built with.
static_assert(std::string_view(CPPHTTPLIB_VERSION) == "0.11.4",
              "the peer server relies on cpp-httplib 0.11.4 inside");

using namespace peerlimits;
using Clock = std::chrono::steady_clock;

// What the routes and the connection's thread share about one connection.
struct PeerTlsServer::Connection {
    uint64_t id = 0;
    PeerTlsStream* stream = nullptr;
    // The request's body may be left unread: the answer is the last.
    bool closeAfterAnswer = false;
    // The request holds one of the places for large bodies.
    bool holdsLargeBody = false;
};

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

// Reads a body through the library's content reader rather than letting it
// fill the request: the library would refuse a form-encoded body (libcurl's
// default type for a POST) above 8 KiB, and would take a chunked or
// compressed body of any size. False when the answer is already set.
bool readBody(const httplib::Request& req, const httplib::ContentReader& reader, size_t limit,
              std::string& body, httplib::Response& res) {
    if (req.is_multipart_form_data()) {
        // Peers send JSON; the parts of a form are no body here, and are skipped.
        const bool read = reader([](const httplib::MultipartFormData&) { return true; },
                                 [](const char*, size_t) { return true; });
        if (!read && res.status == -1) {
            res.status = 400;
        }
        return read;
    }
    bool tooLarge = false;
    const bool read = reader([&](const char* data, size_t size) {
        if (size > limit - body.size()) {
            tooLarge = true;
            return false;
        }
        body.append(data, size);
        return true;
    });
    if (tooLarge) {
        res.status = 413;
    } else if (!read && res.status == -1) {
        res.status = 400;
    }
    return read && !tooLarge;
}

PeerRequest toPeerRequest(const httplib::Request& req, std::string body) {
    PeerRequest request;
    request.body = std::move(body);
    for (size_t i = 1; i < req.matches.size(); ++i) {
        request.pathIds.push_back(req.matches[i].str());
    }
    request.pwd = req.get_header_value("X-PWD");
    request.remoteAddr = req.remote_addr;
    request.mime = req.get_param_value("mime");
    return request;
}

// Pieces of a file chunk go out as they are read, so sending starts at once
// and reading and sending overlap.
constexpr size_t kFilePieceBytes = 256 * 1024;

void toLibraryResponse(PeerResponse& answer, httplib::Response& res) {
    res.status = answer.status;
    if (answer.fileBody) {
        res.set_content_provider(
            static_cast<size_t>(answer.fileBody->length()), answer.contentType,
            [chunk = answer.fileBody](size_t offset, size_t length, httplib::DataSink& sink) {
                // One per thread: a connection writes one answer at a time.
                thread_local std::unique_ptr<char[]> piece(new char[kFilePieceBytes]);
                size_t got = 0;
                // A false return drops the connection: the peer sees a
                // broken answer, never a short one that looks whole.
                return chunk->read(static_cast<int64_t>(offset), piece.get(),
                                   std::min(length, kFilePieceBytes), got) &&
                       sink.write(piece.get(), got);
            });
    } else {
        res.body = std::move(answer.body);
        if (!answer.contentType.empty()) {
            res.set_header("Content-Type", answer.contentType);
        }
    }
    for (const auto& [name, value] : answer.headers) {
        res.set_header(name, value);
    }
}

// Whether the request says a body follows its headers.
bool declaresBody(const httplib::Request& req) {
    return req.has_header("Transfer-Encoding") ||
           (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
}

// The body length the request declares; none when it declares none that
// could be read (the library then answers 400 itself), or a chunked body.
std::optional<size_t> declaredLength(const httplib::Request& req) {
    if (!req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
        return std::nullopt;
    }
    const std::string text = req.get_header_value("Content-Length");
    if (text.empty() || text.size() > 19 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return static_cast<size_t>(std::stoull(text));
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

PeerTlsServer::Connection* PeerTlsServer::connectionOf(const httplib::Request& req) {
    return req.ssl == nullptr ? nullptr : static_cast<Connection*>(SSL_get_app_data(req.ssl));
}

bool PeerTlsServer::takeLargeBody(Connection& connection) {
    if (connection.holdsLargeBody) {
        return true;
    }
    size_t taken = m_largeBodies.load();
    do {
        if (taken >= kMaxLargeBodiesAtOnce) {
            return false;
        }
    } while (!m_largeBodies.compare_exchange_weak(taken, taken + 1));
    connection.holdsLargeBody = true;
    return true;
}

void PeerTlsServer::releaseLargeBody(Connection& connection) {
    if (connection.holdsLargeBody) {
        connection.holdsLargeBody = false;
        --m_largeBodies;
    }
}

void PeerTlsServer::endAfterAnswer(const httplib::Request& req, httplib::Response& res) {
    if (Connection* connection = connectionOf(req)) {
        connection->closeAfterAnswer = true;
    }
    // Otherwise the peer would send its next request on a connection that
    // is closing.
    res.set_header("Connection", "close");
}

PeerTlsServer::PeerTlsServer(const TlsIdentity& identity, const MarlquinHttpServer& owner,
                             peerlimits::ServerLimits limits)
    : httplib::SSLServer(identity.certificate().get(), identity.privateKey().get()),
      m_owner(owner),
      m_limits(limits),
      m_connections(limits.maxConnectionsPerAddress, limits.maxConnections) {
    if (SSL_CTX* ctx = ssl_context()) {
        // The library allows TLS 1.1; nothing older than 1.2 is accepted here.
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    }
    // Only read for the "Keep-Alive" answer header; the connection's own
    // loop holds to them.
    set_keep_alive_max_count(kKeepAliveMaxCount);
    set_keep_alive_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(kKeepAliveTimeout).count());
    // The routes' own limits are lower; this one only backs them up.
    set_payload_max_length(kMaxBodyBytes);
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return admitRequest(req, res);
    });
    // A client that waits for the go-ahead before its body is refused before
    // it sends it; the pre-routing handler then decides the same again.
    set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (connectionOf(req) == nullptr || admitRequest(req, res) == HandlerResponse::Unhandled) {
            return 100;
        }
        return res.status;
    });
    // The library logs a request once its answer is written.
    set_logger([this](const httplib::Request& req, const httplib::Response&) {
        if (Connection* connection = connectionOf(req)) {
            releaseLargeBody(*connection);
            m_connections.setAnswering(connection->id, false);
        }
    });
    registerRoutes();
}

PeerTlsServer::~PeerTlsServer() {
    closeListener();
    svr_sock_ = INVALID_SOCKET;
}

void PeerTlsServer::registerRoutes() {
    // From the route's start to its answer's last byte, a stop lets the
    // connection finish.
    const auto beginAnswer = [this](const httplib::Request& req) {
        if (Connection* connection = connectionOf(req)) {
            m_connections.setAnswering(connection->id, true);
            connection->stream->allowReads(0, Clock::now());
        }
    };
    for (const PeerRoute& route : peerRoutes()) {
        m_patterns.emplace_back(route.pattern);
        if (route.method == PeerRoute::Method::Get) {
            Get(route.pattern,
                [this, &route, beginAnswer](const httplib::Request& req, httplib::Response& res) {
                    beginAnswer(req);
                    PeerResponse answer;
                    m_owner.handle(route, toPeerRequest(req, std::string()), answer);
                    toLibraryResponse(answer, res);
                });
            continue;
        }
        Post(route.pattern,
             [this, &route, beginAnswer](const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
                 std::string body;
                 if (!readBody(req, reader, maxBodyBytes(route.body), body, res)) {
                     endAfterAnswer(req, res);
                     return;
                 }
                 beginAnswer(req);
                 PeerResponse answer;
                 m_owner.handle(route, toPeerRequest(req, std::move(body)), answer);
                 toLibraryResponse(answer, res);
             });
    }
}

const PeerRoute* PeerTlsServer::findRoute(const std::string& method,
                                          const std::string& path) const {
    // The library answers HEAD through the GET routes.
    const bool get = method == "GET" || method == "HEAD";
    if (!get && method != "POST") {
        return nullptr;
    }
    const std::span<const PeerRoute> routes = peerRoutes();
    for (size_t i = 0; i < routes.size(); ++i) {
        if ((routes[i].method == PeerRoute::Method::Get) == get &&
            std::regex_match(path, m_patterns[i])) {
            return &routes[i];
        }
    }
    return nullptr;
}

httplib::Server::HandlerResponse PeerTlsServer::admitRequest(const httplib::Request& req,
                                                             httplib::Response& res) {
    Connection* connection = connectionOf(req);
    if (connection == nullptr) {
        res.status = 500;
        return HandlerResponse::Handled;
    }
    const auto refuse = [&](int status) {
        res.status = status;
        endAfterAnswer(req, res);
        return HandlerResponse::Handled;
    };
    const PeerRoute* route = findRoute(req.method, req.path);
    if (route == nullptr) {
        return refuse(404);
    }
    // The library adds four lines of its own (the two addresses and ports).
    if (req.headers.size() > kMaxHeaderCount) {
        return refuse(431);
    }
    if (route->password == PeerRoute::Password::Checked) {
        PeerRequest probe;
        probe.pwd = req.get_header_value("X-PWD");
        probe.remoteAddr = req.remote_addr;
        PeerResponse refusal;
        if (!m_owner.checkPassword(probe, refusal)) {
            toLibraryResponse(refusal, res);
            return refuse(refusal.status);
        }
    }
    if (route->method == PeerRoute::Method::Get) {
        // The library reads no body for a GET: what follows would be taken
        // for the next request.
        if (declaresBody(req)) {
            endAfterAnswer(req, res);
        }
        connection->stream->allowReads(0, Clock::now());
        return HandlerResponse::Unhandled;
    }
    const size_t limit = maxBodyBytes(route->body);
    const std::optional<size_t> length = declaredLength(req);
    if (length && *length > limit) {
        return refuse(413);
    }
    const bool large = !length || *length > kMaxSmallBodyBytes;
    if (large && !takeLargeBody(*connection)) {
        res.set_content("Too many large requests at once. Try again later.", "text/plain");
        return refuse(503);
    }
    connection->stream->allowReads(limit + kBodyFramingBytes, Clock::now() + m_limits.bodyDeadline);
    return HandlerResponse::Unhandled;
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
    // The library reads it only to learn that the server shuts down.
    svr_sock_ = fd;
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
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ssl_context()), &SSL_free);
    if (ssl && SSL_set_fd(ssl.get(), sock) == 1) {
        PeerTlsStream stream(ssl.get(), sock, address, port, m_limits.ioTimeout);
        Connection connection{id, &stream, false};
        SSL_set_app_data(ssl.get(), &connection);
        // The handshake counts against the first request's header deadline.
        stream.allowReads(kMaxHeaderBlockBytes, accepted + m_limits.headerDeadline);
        if (stream.handshake(accepted + m_limits.headerDeadline)) {
            runRequests(ssl.get(), stream, connection);
        }
        // A request cut off before its answer still gives its place back.
        releaseLargeBody(connection);
        if (connection.closeAfterAnswer && !stream.broken()) {
            lingerBeforeClose(ssl.get(), sock);
        }
        SSL_set_app_data(ssl.get(), nullptr);
    }
    ssl.reset();
    m_connections.forget(id);
    ::close(sock);
}

void PeerTlsServer::runRequests(SSL* ssl, PeerTlsStream& stream, Connection& connection) {
    const auto setup = [ssl](httplib::Request& req) { req.ssl = ssl; };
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
            process_request(stream, served + 1 == kKeepAliveMaxCount, peerCloses, setup);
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
