#pragma once

#include "core/client/marlquinhttpclient.h"
#include "core/records/serverinfo.h"
#include "core/server/tlsidentity.h"

#include <cstdint>
#include <string>

// The shared test certificate and key (tests/support/fixtures/tls).
TlsIdentity testTlsIdentity();

// Puts the shared test certificate and key into the data directory, so a
// device started there uses them instead of making a new 4096-bit key.
void useTestTlsIdentity();

// Stores this device's own record with `port` and `password` and returns it.
ServerInfo setOwnRecord(int32_t port, const std::string& password = "");

// This device as a peer on 127.0.0.1 reaches it.
inline PeerAddr localPeer(int32_t port, const std::string& password = "") {
    return PeerAddr{"127.0.0.1", port, password};
}
