#include "engine/freename.h"

#include "engine/savepaths.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <cerrno>

namespace {

// Enough for any real folder, and a bound for one that is full of copies.
constexpr int kMaxNumber = 10000;

// renameat() that fails with EEXIST instead of replacing. The kernel does it
// in one step where the file system supports it; elsewhere a hard link does
// the same; a file system without either gets a check right before the
// rename.
bool renameNoReplace(int folderFd, const std::string& from, const std::string& to) {
    if (::renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    if (::linkat(folderFd, from.c_str(), folderFd, to.c_str(), 0) == 0) {
        ::unlinkat(folderFd, from.c_str(), 0);
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    if (::faccessat(folderFd, to.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(folderFd, from.c_str(), folderFd, to.c_str()) == 0;
}

}  // namespace

std::optional<FreeName> moveToFreeName(int folderFd, const std::string& from,
                                       const std::string& target, size_t nameLimit) {
    for (int n = 0; n <= kMaxNumber; ++n) {
        const std::string candidate = fittedName(target, nameLimit, n);
        if (renameNoReplace(folderFd, from, candidate)) {
            return FreeName{candidate, n};
        }
        if (errno != EEXIST && errno != ENOTEMPTY) {
            return std::nullopt;
        }
    }
    errno = EEXIST;
    return std::nullopt;
}
