#include "tests/core/server/tlsprobe.h"

#include "tests/core/server/rawtlsclient.h"

TlsProbe probeTls(int port, int minVersion, int maxVersion) {
    TlsProbe probe;
    RawTlsClient client(RawTlsClient::Options{minVersion, maxVersion, 0});
    if (!client.connect(port) || !client.handshake()) {
        probe.error = client.error();
        return probe;
    }
    probe.connected = true;
    probe.peerCertificatePem = client.peerCertificatePem();
    return probe;
}
