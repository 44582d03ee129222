/*
 * Helpers for bridge tests that install the shared test TLS certificate and key and store this
 * device's own record, writing into whatever appDataDir() returns at the time of the call.
 */
#include "tests/bridge/bridgetesting.h"

#include "core/records/appdatadir.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

TlsIdentity testTlsIdentity() {
    const std::string dir = MARLQUIN_TEST_TLS_DIR;
    return TlsIdentity{readTextFile(dir + "/cert.pem"), readTextFile(dir + "/key.pem")};
}

void useTestTlsIdentity() {
    const TlsIdentity identity = testTlsIdentity();
    writeTextFile(appDataDir() + "/tls_cert.pem", identity.certificatePem);
    writeTextFile(appDataDir() + "/tls_key.pem", identity.privateKeyPem);
    std::string error;
    // loadOrCreate must accept the two files just written; its error text is printed if it does
    // not.
    EXPECT_TRUE(TlsIdentity::loadOrCreate(appDataDir(), &error).isUsable()) << error;
}

ServerInfo setOwnRecord(int32_t port, const std::string& password) {
    ServerInfo me = ServerInfo::me();
    me.port = port;
    me.pwd = password;
    EXPECT_TRUE(ServerInfo::saveMe(me));
    return me;
}
