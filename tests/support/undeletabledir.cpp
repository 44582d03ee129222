/*
 * Blocks deletion inside a folder while the guard lives: as root it sets the immutable attribute
 * through ioctl, otherwise it sets mode 0555, and the destructor undoes whichever of the two
 * succeeded.
 */
#include "tests/support/undeletabledir.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

UndeletableDir::UndeletableDir(std::string dir) : m_dir(std::move(dir)) {
    m_works = ::geteuid() == 0 ? setImmutable(true) : ::chmod(m_dir.c_str(), 0555) == 0;
}

UndeletableDir::~UndeletableDir() {
    if (!m_works) {
        return;
    }
    if (::geteuid() == 0) {
        setImmutable(false);
    } else {
        ::chmod(m_dir.c_str(), 0700);
    }
}

bool UndeletableDir::setImmutable(bool on) {
    const int fd = ::open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // The current flags are read first, so only the immutable bit changes.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}
