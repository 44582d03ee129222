#include "platform/discoveryaddresses.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>

namespace {

std::optional<in_addr> ipv4(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    in_addr address{};
    EXPECT_EQ(::inet_pton(AF_INET, text, &address), 1) << text;
    return address;
}

// Which interface addresses take part in discovery, and where each one's
// announcements go: every private range, any netmask; nothing on loopback,
// on a device that is down, or outside the private ranges.
TEST(DiscoveryAddresses, EveryPrivateNetworkWithItsOwnBroadcastAddress) {
    constexpr unsigned kLan = IFF_UP | IFF_BROADCAST;
    struct Case {
        unsigned flags;
        const char* address;
        const char* netmask;
        const char* broadcast;  // as the system reports it
        const char* expected;   // the broadcast used; nullptr: no part in discovery
    };
    const Case cases[] = {
        {kLan, "192.168.1.7", "255.255.255.0", "192.168.1.255", "192.168.1.255"},
        {kLan, "10.23.1.1", "255.255.0.0", "10.23.255.255", "10.23.255.255"},
        {kLan, "192.168.4.1", "255.255.254.0", "192.168.5.255", "192.168.5.255"},
        {kLan, "172.20.9.9", "255.240.0.0", "172.31.255.255", "172.31.255.255"},
        // No broadcast address reported: the netmask makes it.
        {kLan, "10.1.2.3", "255.255.252.0", nullptr, "10.1.3.255"},
        {kLan, "10.1.2.3", "255.255.252.0", "0.0.0.0", "10.1.3.255"},
        {kLan, "10.1.2.3", "255.255.252.0", "10.1.2.3", "10.1.3.255"},
        {kLan, "10.1.2.3", "255.255.252.0", "10.9.9.255", "10.1.3.255"},
        // One the system was told to use.
        {kLan, "10.1.2.3", "255.255.252.0", "10.1.0.0", "10.1.0.0"},
        // Networks without room for one, and a point-to-point link.
        {kLan, "10.9.9.8", "255.255.255.254", nullptr, ""},
        {kLan, "10.9.9.8", "255.255.255.255", nullptr, ""},
        {IFF_UP | IFF_POINTOPOINT, "10.8.0.2", "255.255.255.255", nullptr, ""},
        // No part in discovery.
        {kLan, "172.32.0.1", "255.255.0.0", "172.32.255.255", nullptr},
        {kLan, "172.160.1.1", "255.255.255.0", "172.160.1.255", nullptr},
        {kLan, "192.169.0.1", "255.255.255.0", "192.169.0.255", nullptr},
        {kLan, "8.8.8.8", "255.255.255.0", "8.8.8.255", nullptr},
        {IFF_UP | IFF_LOOPBACK, "127.0.0.1", "255.0.0.0", nullptr, nullptr},
        {IFF_UP | IFF_LOOPBACK, "192.168.213.1", "255.255.255.0", nullptr, nullptr},
        {IFF_BROADCAST, "192.168.1.7", "255.255.255.0", "192.168.1.255", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " mask " + c.netmask);
        const std::optional<platform::DiscoveryAddress> found = platform::discoveryAddressOf(
            c.flags, *ipv4(c.address), ipv4(c.netmask), ipv4(c.broadcast));
        if (c.expected == nullptr) {
            EXPECT_FALSE(found.has_value());
            continue;
        }
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->address, c.address);
        EXPECT_EQ(found->broadcast, c.expected);
    }
}

}  // namespace
