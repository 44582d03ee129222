#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>
#include <vector>

// The IPv4 addresses of this machine that take part in discovery, read from
// the system with their networks' broadcast addresses.
namespace platform {

struct DiscoveryAddress {
    // Dotted text, as are the others.
    std::string address;
    // Where announcements to the address's network go; empty when the
    // network has no room for one (a /31 or /32, a point-to-point link).
    std::string broadcast;
};

// The address of every interface that is up and is no loopback device, in
// the order the system lists them, when it lies in a private range
// (10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16). None when they cannot be read.
std::vector<DiscoveryAddress> discoveryAddresses();

// One entry of the system's list, as discoveryAddresses judges it: `flags`
// are the interface's (IFF_UP, IFF_LOOPBACK, IFF_BROADCAST); the broadcast
// address is the one the system reports when that lies in the address's
// network, else the address with every host bit of `netmask` set. (An
// address without a broadcast address of its own reports none, 0.0.0.0 or
// itself.)
std::optional<DiscoveryAddress> discoveryAddressOf(unsigned flags, in_addr address,
                                                   std::optional<in_addr> netmask,
                                                   std::optional<in_addr> broadcast);

}  // namespace platform
