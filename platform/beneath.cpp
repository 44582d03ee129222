/*
 * Opens files and makes folders relative to a directory descriptor without leaving it. Where the
 * kernel has openat2 it uses RESOLVE_BENEATH; otherwise it walks the path one part at a time with
 * O_NOFOLLOW. Escapes through an absolute path or ".." fail with EXDEV either way.
 */
#include "platform/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>

namespace platform {
namespace {

// openat2 answers EAGAIN when a rename elsewhere raced with a lookup
// through ".."; a few tries settle it.
constexpr int kRaceRetries = 8;

}  // namespace

UniqueFd openWalkingWithoutLinks(int dirFd, const std::string& relative, int flags, mode_t mode) {
    if (relative.empty() || relative.front() == '/') {
        errno = EXDEV;
        return UniqueFd();
    }
    // Each intermediate part is opened as an O_PATH directory without following a link, so a link
    // anywhere on the way fails the open; a failed step ends the loop with openat's errno.
    UniqueFd current(::openat(dirFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    size_t start = 0;
    while (current.valid()) {
        const size_t slash = relative.find('/', start);
        const std::string part = relative.substr(start, slash - start);
        // Any ".." is refused, even one that would stay inside.
        if (part == "..") {
            errno = EXDEV;
            return UniqueFd();
        }
        if (slash == std::string::npos) {
            return UniqueFd(
                ::openat(current.get(), part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
        }
        current = UniqueFd(
            ::openat(current.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        start = slash + 1;
    }
    return current;
}

UniqueFd openBeneath(int dirFd, const std::string& relative, int flags, Links links, mode_t mode) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    // openat2 rejects a nonzero mode without O_CREAT or O_TMPFILE, so the mode is passed only in
    // those cases.
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS |
                  (links == Links::Refused ? RESOLVE_NO_SYMLINKS : 0);
    for (int attempt = 0; attempt < kRaceRetries; ++attempt) {
        const long fd = ::syscall(SYS_openat2, dirFd, relative.c_str(), &how, sizeof how);
        if (fd >= 0) {
            return UniqueFd(static_cast<int>(fd));
        }
        // ENOSYS means the kernel has no openat2; the walk then opens no link at any step.
        if (errno == ENOSYS) {
            return openWalkingWithoutLinks(dirFd, relative, flags, mode);
        }
        // After the last try or any other error, the invalid descriptor carries openat2's errno.
        if (errno != EAGAIN && errno != EINTR) {
            break;
        }
    }
    return UniqueFd();
}

UniqueFd openWithoutLinks(const std::string& path, int flags) {
    if (path.empty() || path.front() != '/') {
        errno = EINVAL;
        return UniqueFd();
    }
    const UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) {
        return UniqueFd();
    }
    // Leading slashes are dropped: "//etc/x" becomes "etc/x", and "/" alone becomes ".".
    const size_t start = path.find_first_not_of('/');
    // Below "/" nothing can lead further up, so staying beneath it refuses nothing but links.
    return openBeneath(root.get(), start == std::string::npos ? "." : path.substr(start), flags,
                       Links::Refused);
}

UniqueFd makeFoldersBeneath(int dirFd, const std::vector<std::string>& components) {
    UniqueFd current(::openat(dirFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& name : components) {
        if (!current.valid()) {
            break;
        }
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
            errno = EINVAL;
            return UniqueFd();
        }
        // The umask narrows 0777; an existing entry is accepted, but it must then open as a real
        // folder.
        if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
            return UniqueFd();
        }
        // A link here, made by anyone at any time, is no folder of ours.
        current = UniqueFd(
            ::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

}  // namespace platform
