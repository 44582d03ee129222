#pragma once

#include <string>

// One TLS handshake with a server on 127.0.0.1, offering only the protocol
// versions from `minVersion` to `maxVersion` (e.g. TLS1_1_VERSION). The
// client itself allows every cipher and version, so a refusal comes from the
// server.
struct TlsProbe {
    bool connected = false;
    // The server's certificate as PEM text, when the handshake succeeded.
    std::string peerCertificatePem;
    std::string error;
};
TlsProbe probeTls(int port, int minVersion, int maxVersion);
