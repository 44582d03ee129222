#pragma once

#include "core/server/tlsidentity.h"

#include <httplib.h>

#include <cstddef>
#include <ctime>
#include <string>

class MarlquinHttpServer;

// The network side of the peer server: cpp-httplib's TLS server with the
// device's identity and every peer route, each handed to `owner`. It exists
// while the owner listens; the owner binds, runs and closes it.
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

    // `is_valid()` is false when the identity does not parse or does not match.
    PeerTlsServer(const TlsIdentity& identity, const MarlquinHttpServer& owner);

    // Binds and listens on `host`:`port` (0: a free port). Returns the port,
    // or -1 with errno telling why.
    int bindTo(const std::string& host, int port);
    // Closes the listening socket, which ends the accept loop, whether that
    // loop runs yet or not: the library's stop() does nothing until it runs.
    void closeListener();
};
