/*
 * Lists the IPv4 addresses of this machine that discovery uses. getifaddrs supplies every
 * interface entry, and ipv4Of keeps only the IPv4 ones. discoveryAddressOf then drops entries that
 * are down, loopback or outside the private ranges, and works out each kept entry's broadcast
 * address as dotted text. The results keep the system's order.
 */
#include "platform/discoveryaddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <cstdint>

namespace platform {
namespace {

// A network as its address and mask, both in host byte order.
struct Range {
    uint32_t network;
    uint32_t mask;
};

// The private IPv4 ranges: the only networks a device announces itself on.
constexpr Range kPrivateRanges[] = {
    {0x0A000000u, 0xFF000000u},  // 10.0.0.0/8
    {0xAC100000u, 0xFFF00000u},  // 172.16.0.0/12
    {0xC0A80000u, 0xFFFF0000u},  // 192.168.0.0/16
};

// A network with fewer host bits has no broadcast address of its own.
constexpr uint32_t kSmallestBroadcastHostPart = 3;  // a /30

bool isPrivate(uint32_t address) {
    for (const Range& range : kPrivateRanges) {
        if ((address & range.mask) == range.network) {
            return true;
        }
    }
    return false;
}

std::string dotted(uint32_t hostOrder) {
    in_addr address{};
    address.s_addr = htonl(hostOrder);
    char text[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &address, text, sizeof text) != nullptr ? text : "";
}

std::optional<in_addr> ipv4Of(const sockaddr* address) {
    if (address == nullptr || address->sa_family != AF_INET) {
        return std::nullopt;
    }
    return reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
}

}  // namespace

std::optional<DiscoveryAddress> discoveryAddressOf(unsigned flags, in_addr address,
                                                   std::optional<in_addr> netmask,
                                                   std::optional<in_addr> broadcast) {
    const uint32_t own = ntohl(address.s_addr);
    if ((flags & IFF_UP) == 0 || (flags & IFF_LOOPBACK) != 0 || !isPrivate(own)) {
        return std::nullopt;
    }
    DiscoveryAddress result{dotted(own), ""};
    if ((flags & IFF_BROADCAST) == 0) {
        return result;
    }
    // With no netmask the host part is 0, so a reported address would have to equal the own one to
    // match, which the test excludes, and no broadcast is set.
    const uint32_t hostPart = netmask ? ~ntohl(netmask->s_addr) : 0;
    const uint32_t reported = broadcast ? ntohl(broadcast->s_addr) : 0;
    // Without a broadcast address of its own, an address's entry reports
    // the address itself there.
    if (reported != 0 && reported != own && (reported & ~hostPart) == (own & ~hostPart)) {
        result.broadcast = dotted(reported);
    } else if (hostPart >= kSmallestBroadcastHostPart) {
        result.broadcast = dotted(own | hostPart);
    }
    return result;
}

std::vector<DiscoveryAddress> discoveryAddresses() {
    std::vector<DiscoveryAddress> found;
    ifaddrs* list = nullptr;
    // A failed read gives an empty list, not an error.
    if (::getifaddrs(&list) != 0) {
        return found;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        const std::optional<in_addr> address = ipv4Of(entry->ifa_addr);
        if (!address) {
            continue;
        }
        // The broadcast and the peer address of a point-to-point link share a field.
        const bool hasBroadcast = (entry->ifa_flags & IFF_BROADCAST) != 0;
        const std::optional<DiscoveryAddress> usable =
            discoveryAddressOf(entry->ifa_flags, *address, ipv4Of(entry->ifa_netmask),
                               hasBroadcast ? ipv4Of(entry->ifa_broadaddr) : std::nullopt);
        if (usable) {
            found.push_back(*usable);
        }
    }
    ::freeifaddrs(list);
    return found;
}

}  // namespace platform
