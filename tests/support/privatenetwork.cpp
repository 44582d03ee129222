/*
 * Sets up and reports the network namespace that the socket tests run in. enter() unshares the
 * namespace, then uses one datagram socket's interface ioctls to bring lo up and add an alias
 * address, then runs the ip command to make the veth pair. The first failing step records its text
 * in reason. isActive() and unavailableReason() read the active and reason state, and
 * requiredByCi() reads the CI variable.
 */
#include "tests/support/privatenetwork.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace privatenetwork {
namespace {

bool active = false;
// Keeps this text if enter() is never called.
std::string reason = "main() of this test binary does not make a private network namespace";

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

ifreq requestFor(const char* name) {
    ifreq request{};
    // Copies at most IFNAMSIZ-1 bytes into the zeroed request, so the name always ends in a NUL.
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    return request;
}

bool bringUp(int fd, const char* name) {
    ifreq request = requestFor(name);
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        return false;
    }
    // Reads the current flags and adds to them, so flags already set are kept.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    return ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
}

// `label` names an alias of lo ("lo:2"), so the address keeps its own
// natural netmask next to 127.0.0.1.
bool addAddress(int fd, const char* label, const char* address) {
    ifreq request = requestFor(label);
    auto* in = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
    in->sin_family = AF_INET;
    if (::inet_pton(AF_INET, address, &in->sin_addr) != 1) {
        // inet_pton returns 0 on a malformed address without setting errno, so EINVAL gives
        // errnoText something to report.
        errno = EINVAL;
        return false;
    }
    return ::ioctl(fd, SIOCSIFADDR, &request) == 0;
}

// The pair's far end stays without an address: it only carries the link.
bool makeLan() {
    const std::string device = kLanDevice;
    // With kLanDevice mqlan0 the pair is mqlan0 and mqlan0-far. The && chain stops at the first
    // failing command, and system() then returns nonzero.
    const std::string commands = "ip link add " + device + " type veth peer name " + device +
                                 "-far && ip addr add " + kLanAddress + "/24 brd + dev " + device +
                                 " && ip link set " + device + "-far up && ip link set " + device +
                                 " up";
    return std::system(commands.c_str()) == 0;
}

}  // namespace

bool enter() {
    // A second call returns true without unsharing again.
    if (active) {
        return true;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        reason = errnoText("unshare(CLONE_NEWNET)") + " (run the tests as root)";
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        reason = errnoText("socket for interface set-up");
        return false;
    }
    bool ok = true;
    if (!bringUp(fd, "lo")) {
        reason = errnoText("bringing lo up");
        ok = false;
    } else if (!addAddress(fd, "lo:2", kOtherAddress)) {
        reason = errnoText("adding a test address to lo");
        ok = false;
    } else if (!makeLan()) {
        reason = "making the test network's device pair with the ip command failed";
        ok = false;
    }
    ::close(fd);
    // True only when every step succeeded.
    active = ok;
    return ok;
}

bool isActive() {
    return active;
}

const std::string& unavailableReason() {
    return reason;
}

bool requiredByCi() {
    // Only the exact value true counts; an unset variable or any other text gives false.
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace privatenetwork
