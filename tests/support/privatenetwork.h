#pragma once

#include <gtest/gtest.h>

#include <string>

// Tests that open sockets for discovery run inside a network namespace of
// their own: whatever they send, broadcasts included, cannot leave it.
namespace privatenetwork {

// A discovery address (a /24) on one end of a pair of virtual Ethernet
// devices inside the namespace, so the code under test has a local network
// to announce on; its broadcasts come back to this host and reach no other.
inline constexpr const char* kLanDevice = "mqlan0";
inline constexpr const char* kLanAddress = "192.168.213.1";
inline constexpr const char* kLanBroadcast = "192.168.213.255";
// A private address on the loopback device, which takes no part in discovery.
inline constexpr const char* kOtherAddress = "10.213.0.1";

// Moves the process into a fresh network namespace with `lo` up, the device
// pair up and the two addresses above in place (the pair is made with the
// `ip` command). Call it from main() before any thread starts: the change
// applies to the calling thread and to the threads it starts later. False
// when it cannot be done (for example without root); isActive() and
// unavailableReason() tell the tests.
bool enter();

bool isActive();
const std::string& unavailableReason();
// Under CI=true a missing namespace is a failure, not a skip.
bool requiredByCi();

}  // namespace privatenetwork

// Ends the current test unless the process runs in its own namespace: a skip
// with the reason, or a failure under CI.
#define MARLQUIN_REQUIRE_PRIVATE_NETWORK()                                             \
    do {                                                                               \
        if (!privatenetwork::isActive()) {                                             \
            if (privatenetwork::requiredByCi()) {                                      \
                FAIL() << "CI=true needs a private network namespace: "                \
                       << privatenetwork::unavailableReason();                         \
            }                                                                          \
            GTEST_SKIP() << "no private network namespace, so no sockets are opened: " \
                         << privatenetwork::unavailableReason();                       \
        }                                                                              \
    } while (0)

// Fixture for tests that open sockets.
class PrivateNetworkTest : public ::testing::Test {
protected:
    void SetUp() override { MARLQUIN_REQUIRE_PRIVATE_NETWORK(); }
};
