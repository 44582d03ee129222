// Everything the peer server takes from cpp-httplib, checked against 0.11.4
// alone. Another version must be checked against this list, then the
// version below changed; until then it fails the build, not a peer's
// request or a user's stop. What this file assumes of the library:
//
// 1. Server::process_request (protected) reads one request from a Stream on
//    the calling thread, calls the setup function first, then the
//    expect-100 handler when the request asks for the go-ahead, then the
//    pre-routing handler once the headers are in and before any byte of
//    the body is read, then the route; it writes the answer and calls the
//    logger once the answer is written. It returns false when the
//    connection must close, and sets its third argument when the peer
//    asked for that.
// 2. The Stream interface is exactly the seven functions LibraryStream
//    overrides; the library reads and writes a connection only through it.
// 3. An answer from a content provider is streamed only while the protected
//    `svr_sock_` is not INVALID_SOCKET; nothing else here makes the library
//    read that socket, and it never closes it itself.
// 4. A POST route given a content reader reads its body only through it, so
//    a form-encoded body (libcurl's default type for a POST) is not refused
//    above 8 KiB and a chunked or compressed one is not read whole first.
// 5. The library adds four header lines of its own to every request (the
//    two addresses and ports) before the pre-routing handler sees it.
// 6. A HEAD request is served by the GET routes, and a request whose
//    Content-Length cannot be read is answered 400 by the library itself.
// 7. Keep-alive count and timeout are only read for the "Keep-Alive" answer
//    header here; the caller's loop holds to them.
// 8. SSLServer(X509*, EVP_PKEY*) builds a context that allows TLS 1.1 and
//    takes its own references to the certificate and the key.
#include <httplib.h>

#include <string_view>

static_assert(std::string_view(CPPHTTPLIB_VERSION) == "0.11.4",
              "the peer server is checked against cpp-httplib 0.11.4 only: see the list above");

#include "core/server/httplibadapter.h"

#include "core/server/peerexchange.h"
#include "core/server/peerlimits.h"
#include "core/server/peerroutes.h"
#include "core/server/peertlsstream.h"

#include <algorithm>
#include <memory>
#include <regex>
#include <span>
#include <string>
#include <utility>
#include <vector>

using namespace peerlimits;

namespace {

// The library's own header lines on every request (assumption 5).
constexpr size_t kLibraryHeaderLines = 4;

// A connection's TLS stream as the library reads and writes it (assumption 2).
class LibraryStream : public httplib::Stream {
public:
    explicit LibraryStream(PeerTlsStream& stream) : m_stream(stream) {}

    bool is_readable() const override { return m_stream.readable(); }
    bool is_writable() const override { return m_stream.writable(); }
    ssize_t read(char* ptr, size_t size) override { return m_stream.read(ptr, size); }
    ssize_t write(const char* ptr, size_t size) override { return m_stream.write(ptr, size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        m_stream.remoteAddress(ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        m_stream.localAddress(ip, port);
    }
    socket_t socket() const override { return m_stream.socket(); }

private:
    PeerTlsStream& m_stream;
};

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

// The refusal of a body that was not read whole, by what ended its reads,
// so that its sender learns why: a body cut off for its time most likely
// came over a link too slow for it.
PeerResponse unreadBody(PeerTlsStream::Cut cut) {
    using Cut = PeerTlsStream::Cut;
    PeerResponse refusal;
    switch (cut) {
        case Cut::Pace:
            refusal.fail(408, "The request arrived too slowly.");
            break;
        case Cut::Deadline:
            refusal.fail(408, "The request took too long to arrive.");
            break;
        case Cut::Silence:
            refusal.fail(408, "The request stopped arriving.");
            break;
        case Cut::Budget:
            refusal.fail(413, kRequestTooLarge);
            break;
        case Cut::None:
            // The library found the body's framing broken, or the peer left.
            refusal.fail(400, "Malformed request.");
            break;
    }
    return refusal;
}

// Reads a body through the library's content reader rather than letting it
// fill the request (assumption 4). False when it was not read whole; the
// refusal is then in `res`.
bool readBody(const httplib::Request& req, const httplib::ContentReader& reader,
              const PeerTlsStream* stream, size_t limit, std::string& body,
              httplib::Response& res) {
    bool tooLarge = false;
    bool read = false;
    if (req.is_multipart_form_data()) {
        // Peers send JSON; the parts of a form are no body here, and are skipped.
        read = reader([](const httplib::MultipartFormData&) { return true; },
                      [](const char*, size_t) { return true; });
    } else {
        read = reader([&](const char* data, size_t size) {
            if (size > limit - body.size()) {
                tooLarge = true;
                return false;
            }
            body.append(data, size);
            return true;
        });
    }
    if (read && !tooLarge) {
        return true;
    }
    using Cut = PeerTlsStream::Cut;
    PeerResponse refusal = unreadBody(tooLarge            ? Cut::Budget
                                      : stream != nullptr ? stream->cut()
                                                          : Cut::None);
    toLibraryResponse(refusal, res);
    return false;
}

// Whether the request says a body follows its headers.
bool declaresBody(const httplib::Request& req) {
    return req.has_header("Transfer-Encoding") ||
           (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
}

// The body length the request declares; none when it declares none that
// could be read (assumption 6), or a chunked body.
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

}  // namespace

class HttplibAdapter::Server : public httplib::SSLServer {
public:
    Server(X509* certificate, EVP_PKEY* key, Steps& steps)
        : httplib::SSLServer(certificate, key), m_steps(steps) {
        if (SSL_CTX* ctx = ssl_context()) {
            // Assumption 8: nothing older than 1.2 is accepted here.
            SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        }
        // Assumption 7.
        set_keep_alive_max_count(kKeepAliveMaxCount);
        set_keep_alive_timeout(
            std::chrono::duration_cast<std::chrono::seconds>(kKeepAliveTimeout).count());
        // The routes' own limits are lower; this one only backs them up.
        set_payload_max_length(kMaxBodyBytes);
        set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            return admit(req, res) == Admission::Refuse ? HandlerResponse::Handled
                                                        : HandlerResponse::Unhandled;
        });
        // A client that waits for the go-ahead before its body is refused
        // before it sends it; the pre-routing handler then decides the same again.
        set_expect_100_continue_handler(
            [this](const httplib::Request& req, httplib::Response& res) {
                if (connectionOf(req) == nullptr || admit(req, res) != Admission::Refuse) {
                    return 100;
                }
                return res.status;
            });
        set_logger([this](const httplib::Request& req, const httplib::Response&) {
            if (Connection* connection = connectionOf(req)) {
                m_steps.answered(*connection);
            }
        });
        registerRoutes();
    }

    ~Server() override {
        // Assumption 3: the library never closes it; the owner has.
        svr_sock_ = INVALID_SOCKET;
    }

    void markListening(int listenFd) { svr_sock_ = listenFd; }

    bool serveRequest(Connection& connection, bool last, bool& peerCloses) {
        SSL* ssl = connection.stream->ssl();
        SSL_set_app_data(ssl, &connection);
        LibraryStream stream(*connection.stream);
        const bool keep = process_request(stream, last, peerCloses,
                                          [ssl](httplib::Request& req) { req.ssl = ssl; });
        SSL_set_app_data(ssl, nullptr);
        return keep;
    }

private:
    // The connection a request arrived on; none for a request of no connection.
    static Connection* connectionOf(const httplib::Request& req) {
        return req.ssl == nullptr ? nullptr : static_cast<Connection*>(SSL_get_app_data(req.ssl));
    }

    // The answer to `req` is the connection's last: the rest of the request
    // may be left unread.
    static void endAfterAnswer(const httplib::Request& req, httplib::Response& res) {
        if (Connection* connection = connectionOf(req)) {
            connection->closeAfterAnswer = true;
        }
        // Otherwise the peer would send its next request on a connection
        // that is closing.
        res.set_header("Connection", "close");
    }

    Admission admit(const httplib::Request& req, httplib::Response& res) {
        Connection* connection = connectionOf(req);
        if (connection == nullptr) {
            res.status = 500;
            return Admission::Refuse;
        }
        Head head;
        head.route = findRoute(req.method, req.path);
        head.headerLines = req.headers.size() - std::min(req.headers.size(), kLibraryHeaderLines);
        head.pwd = req.get_header_value("X-PWD");
        head.remoteAddr = req.remote_addr;
        head.declaresBody = declaresBody(req);
        head.declaredLength = declaredLength(req);
        PeerResponse refusal;
        const Admission admission = m_steps.admit(*connection, head, refusal);
        if (admission == Admission::Refuse) {
            toLibraryResponse(refusal, res);
        }
        if (admission != Admission::Serve) {
            endAfterAnswer(req, res);
        }
        return admission;
    }

    const PeerRoute* findRoute(const std::string& method, const std::string& path) const {
        // Assumption 6: HEAD goes to the GET routes.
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

    void registerRoutes() {
        const auto beginAnswer = [this](const httplib::Request& req) {
            if (Connection* connection = connectionOf(req)) {
                m_steps.beginAnswer(*connection);
            }
        };
        const auto bodyDropped = [this](const httplib::Request& req) {
            if (Connection* connection = connectionOf(req)) {
                m_steps.bodyDropped(*connection);
            }
        };
        for (const PeerRoute& route : peerRoutes()) {
            m_patterns.emplace_back(route.pattern);
            if (route.method == PeerRoute::Method::Get) {
                Get(route.pattern, [this, &route, beginAnswer](const httplib::Request& req,
                                                               httplib::Response& res) {
                    beginAnswer(req);
                    PeerResponse answer;
                    m_steps.handle(route, toPeerRequest(req, std::string()), answer);
                    toLibraryResponse(answer, res);
                });
                continue;
            }
            Post(route.pattern, [this, &route, beginAnswer, bodyDropped](
                                    const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
                std::string body;
                const Connection* connection = connectionOf(req);
                if (!readBody(req, reader, connection ? connection->stream : nullptr,
                              maxBodyBytes(route.body), body, res)) {
                    std::string().swap(body);
                    bodyDropped(req);
                    endAfterAnswer(req, res);
                    return;
                }
                beginAnswer(req);
                PeerResponse answer;
                // The request, and the body with it, goes with this statement.
                m_steps.handle(route, toPeerRequest(req, std::move(body)), answer);
                bodyDropped(req);
                toLibraryResponse(answer, res);
            });
        }
    }

    Steps& m_steps;
    // The routes' patterns, in the order they are matched.
    std::vector<std::regex> m_patterns;
};

HttplibAdapter::HttplibAdapter(X509* certificate, EVP_PKEY* key, Steps& steps)
    : m_server(std::make_unique<Server>(certificate, key, steps)) {}

HttplibAdapter::~HttplibAdapter() = default;

bool HttplibAdapter::isValid() const {
    return m_server->is_valid();
}

SSL_CTX* HttplibAdapter::sslContext() const {
    return m_server->ssl_context();
}

void HttplibAdapter::markListening(int listenFd) {
    m_server->markListening(listenFd);
}

bool HttplibAdapter::serveRequest(Connection& connection, bool last, bool& peerCloses) {
    return m_server->serveRequest(connection, last, peerCloses);
}
