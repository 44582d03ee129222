#include "platform/socketutil.h"

#include <sys/socket.h>
#include <unistd.h>
#include <system_error>

namespace platform {

void shutdownSocket(int fd) {
    if (fd < 0) {
        return;
    }
    // On an unconnected datagram socket this reports ENOTCONN, yet it still
    // marks the socket shut and wakes its waiting readers, which is all we want.
    ::shutdown(fd, SHUT_RDWR);
}

void closeSocket(int fd) {
    if (fd < 0) {
        return;
    }
    shutdownSocket(fd);
    // No retry on EINTR: on Linux the descriptor is released even then, and a
    // second close could hit a descriptor another thread has just opened.
    ::close(fd);
}

std::string errorText(int errorNumber) {
    return std::system_category().message(errorNumber);
}

}  // namespace platform
