/*
 * Holds the single-instance lock of a data folder. acquire opens or creates the lock file and
 * takes an exclusive flock without waiting, keeping the descriptor in m_fd while the lock is held.
 * release, which the destructor also runs, closes that descriptor, and closing it drops the lock.
 */
#include "platform/instancelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace platform {

InstanceLock::~InstanceLock() {
    release();
}

InstanceLock::Result InstanceLock::acquire(const std::string& folder) {
    // A lock held from an earlier acquire is let go first, so a failed acquire leaves none held.
    release();
    m_lastErr.clear();
    const std::string path = folder + "/" + kFileName;
    // flock, not fcntl: an fcntl lock would go as soon as this process closed
    // any other descriptor of the file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_lastErr = "cannot open " + path + ": " + std::strerror(errno);
        return Result::Failed;
    }
    int status = 0;
    do {
        status = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (status != 0 && errno == EINTR);
    if (status != 0) {
        const int error = errno;
        ::close(fd);
        // Another holder is no error, so lastErr stays empty.
        if (error == EWOULDBLOCK) {
            return Result::HeldElsewhere;
        }
        m_lastErr = "cannot lock " + path + ": " + std::strerror(error);
        return Result::Failed;
    }
    m_fd = fd;
    return Result::Acquired;
}

void InstanceLock::release() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

}  // namespace platform
