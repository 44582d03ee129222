#include "core/server/peertlsserver.h"

#include "core/server/marlquinhttpserver.h"
#include "core/server/peerexchange.h"
#include "core/server/peerroutes.h"

#include <openssl/ssl.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <utility>

namespace {

// The library's worker pool, telling its owner when the accept loop ended:
// the loop shuts the pool down right after it closed the listening socket,
// before it waits for the workers.
class LoopEndAwarePool : public httplib::ThreadPool {
public:
    LoopEndAwarePool(size_t workers, std::function<void(int)> onLoopEnd)
        : httplib::ThreadPool(workers), m_onLoopEnd(std::move(onLoopEnd)) {}

    void shutdown() override {
        // errno still holds the failed accept's error: the library only
        // closed its socket since, and a successful close leaves errno alone.
        m_onLoopEnd(errno);
        httplib::ThreadPool::shutdown();
    }

private:
    std::function<void(int)> m_onLoopEnd;
};

// Only SO_REUSEADDR: the library's default adds SO_REUSEPORT, with which a
// second server could bind the same port and share its connections instead
// of being told that the port is taken.
void reuseAddressOnly(socket_t sock) {
    const int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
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

// Reads a POST body through the library's content reader rather than letting
// it fill the request: the library would refuse a form-encoded body (libcurl's
// default type for a POST) above 8 KiB, and would take a chunked or
// compressed body of any size. False when the answer is already set.
bool readBody(const httplib::Request& req, const httplib::ContentReader& reader, std::string& body,
              httplib::Response& res) {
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
        if (size > PeerTlsServer::kMaxBodyBytes - body.size()) {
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

// Pieces of a file chunk go out as they are read, so sending starts at once
// and reading and sending overlap.
constexpr size_t kFilePieceBytes = 256 * 1024;

void toLibraryResponse(PeerResponse& answer, httplib::Response& res) {
    res.status = answer.status;
    if (answer.fileBody) {
        res.set_content_provider(
            static_cast<size_t>(answer.fileBody->length()), answer.contentType,
            [chunk = answer.fileBody](size_t offset, size_t length, httplib::DataSink& sink) {
                // One per worker: a worker writes one answer at a time.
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

}  // namespace

size_t PeerTlsServer::workerCount() {
    return CPPHTTPLIB_THREAD_POOL_COUNT;
}

PeerTlsServer::PeerTlsServer(const TlsIdentity& identity, const MarlquinHttpServer& owner)
    : httplib::SSLServer(identity.certificate().get(), identity.privateKey().get()) {
    if (SSL_CTX* ctx = ssl_context()) {
        // The library allows TLS 1.1; nothing older than 1.2 is accepted here.
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        m_connections.attach(ctx);
    }
    new_task_queue = [this] {
        return new LoopEndAwarePool(workerCount(), [this](int error) { acceptLoopEnded(error); });
    };
    set_socket_options(reuseAddressOnly);
    // Without it, a small answer after a large one waits for the peer's
    // delayed acknowledgement (about 40 ms per chunk request).
    set_tcp_nodelay(true);
    set_keep_alive_max_count(kKeepAliveMaxCount);
    set_keep_alive_timeout(kKeepAliveSeconds);
    set_payload_max_length(kMaxBodyBytes);

    // From the request's route to its answer's last byte, a stop lets the
    // connection finish; the library logs a request once its answer is written.
    set_logger([this](const httplib::Request& req, const httplib::Response&) {
        m_connections.endAnswer(req.ssl);
    });
    for (const PeerRoute& route : peerRoutes()) {
        if (route.method == PeerRoute::Method::Get) {
            Get(route.pattern,
                [this, &owner, &route](const httplib::Request& req, httplib::Response& res) {
                    m_connections.beginAnswer(req.ssl);
                    PeerResponse answer;
                    owner.handle(route, toPeerRequest(req, std::string()), answer);
                    toLibraryResponse(answer, res);
                });
            continue;
        }
        Post(route.pattern,
             [this, &owner, &route](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
                 std::string body;
                 if (!readBody(req, reader, body, res)) {
                     return;
                 }
                 m_connections.beginAnswer(req.ssl);
                 PeerResponse answer;
                 owner.handle(route, toPeerRequest(req, std::move(body)), answer);
                 toLibraryResponse(answer, res);
             });
    }
}

PeerTlsServer::~PeerTlsServer() {
    // Still set only when the accept loop never ran: then the library's
    // descriptor is open and nobody else will close it.
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) {
        ::close(sock);
    }
    if (m_ownListenFd >= 0) {
        ::close(m_ownListenFd);
    }
}

int PeerTlsServer::bindTo(const std::string& host, int port) {
    errno = 0;
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        return -1;
    }
    const int own = ::fcntl(svr_sock_, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        const int error = errno;
        ::close(svr_sock_.exchange(INVALID_SOCKET));
        errno = error;
        return -1;
    }
    std::lock_guard lock(m_listenMutex);
    m_ownListenFd = own;
    return bound;
}

int PeerTlsServer::serve() {
    // Its result tells nothing: the loop ends through a failed accept also
    // when stopServing() ended it.
    listen_after_bind();
    std::lock_guard lock(m_listenMutex);
    if (m_stopRequested) {
        return 0;
    }
    return m_acceptError != 0 ? m_acceptError : EIO;
}

void PeerTlsServer::stopServing() {
    {
        std::lock_guard lock(m_listenMutex);
        m_stopRequested = true;
        if (m_ownListenFd >= 0) {
            // Ends the library's accept with EINVAL, also an accept that has
            // not started yet; the library then closes its own descriptor.
            ::shutdown(m_ownListenFd, SHUT_RDWR);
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

void PeerTlsServer::acceptLoopEnded(int error) {
    std::lock_guard lock(m_listenMutex);
    m_acceptError = error;
    // The library closed the number held here; it may belong to another
    // file already.
    svr_sock_ = INVALID_SOCKET;
    if (m_ownListenFd >= 0) {
        // Frees the port at once, before the library waits for its workers.
        ::close(m_ownListenFd);
        m_ownListenFd = -1;
    }
}
