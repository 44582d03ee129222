/*
 * Writes files whole through a uniquely named temporary and a rename, and reads whole files with
 * interrupted calls retried; both report the system's reason for a failure.
 */
#include "platform/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

std::string errnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Loops because write may take fewer bytes than asked; EINTR retries, and any other error gives
// up.
bool writeAll(int fd, std::string_view content) {
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::string_view content, mode_t mode,
                         std::string* error) {
    std::string tmpl = path + ".tmpXXXXXX";
    // The temporary sits next to `path`, so the rename stays within one filesystem and replaces
    // the old file in one step.
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errnoText("create temporary file");
        return false;
    }
    // fsync runs before the rename, so the new name never points at content that is still
    // unwritten.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
    if (!ok && error)
        *error = errnoText("write temporary file");
    // A close failure is reported only when nothing failed before it, which keeps the first
    // reason.
    if (::close(fd) != 0 && ok) {
        ok = false;
        if (error)
            *error = errnoText("close temporary file");
    }
    if (ok && ::rename(tmpl.c_str(), path.c_str()) != 0) {
        ok = false;
        if (error)
            *error = errnoText("rename temporary file");
    }
    if (!ok) {
        ::unlink(tmpl.c_str());
    }
    return ok;
}

bool readWholeFile(const std::string& path, std::string& content, int* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errno;
        return false;
    }
    // Cleared only once the file is open: a failed open leaves `content` as it was, and a failed
    // read keeps what was read so far.
    content.clear();
    char buffer[16384];
    int failure = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            failure = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (error)
        *error = failure;
    return failure == 0;
}

}  // namespace platform
