#include "core/server/peertlsserver.h"

#include "core/server/marlquinhttpserver.h"
#include "core/server/peerexchange.h"
#include "core/server/peerroutes.h"

#include <openssl/ssl.h>

#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

namespace {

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

void toLibraryResponse(PeerResponse& answer, httplib::Response& res) {
    res.status = answer.status;
    res.body = std::move(answer.body);
    if (!answer.contentType.empty()) {
        res.set_header("Content-Type", answer.contentType);
    }
    for (const auto& [name, value] : answer.headers) {
        res.set_header(name, value);
    }
}

}  // namespace

PeerTlsServer::PeerTlsServer(const TlsIdentity& identity, const MarlquinHttpServer& owner)
    : httplib::SSLServer(identity.certificate().get(), identity.privateKey().get()) {
    if (SSL_CTX* ctx = ssl_context()) {
        // The library allows TLS 1.1; nothing older than 1.2 is accepted here.
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    }
    set_socket_options(reuseAddressOnly);
    // Without it, a small answer after a large one waits for the peer's
    // delayed acknowledgement (about 40 ms per chunk request).
    set_tcp_nodelay(true);
    set_keep_alive_max_count(kKeepAliveMaxCount);
    set_keep_alive_timeout(kKeepAliveSeconds);
    set_payload_max_length(kMaxBodyBytes);

    for (const PeerRoute& route : peerRoutes()) {
        if (route.method == PeerRoute::Method::Get) {
            Get(route.pattern,
                [&owner, &route](const httplib::Request& req, httplib::Response& res) {
                    PeerResponse answer;
                    owner.handle(route, toPeerRequest(req, std::string()), answer);
                    toLibraryResponse(answer, res);
                });
            continue;
        }
        Post(route.pattern, [&owner, &route](const httplib::Request& req, httplib::Response& res,
                                             const httplib::ContentReader& reader) {
            std::string body;
            if (!readBody(req, reader, body, res)) {
                return;
            }
            PeerResponse answer;
            owner.handle(route, toPeerRequest(req, std::move(body)), answer);
            toLibraryResponse(answer, res);
        });
    }
}

int PeerTlsServer::bindTo(const std::string& host, int port) {
    errno = 0;
    if (port == 0) {
        return bind_to_any_port(host);
    }
    return bind_to_port(host, port) ? port : -1;
}

void PeerTlsServer::closeListener() {
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock == INVALID_SOCKET) {
        return;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}
