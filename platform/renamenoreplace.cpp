/*
 * Renames within one folder without replacing the target. It tries renameat2 first, then a hard
 * link followed by an unlink, then a plain rename checked just before.
 */
#include "platform/renamenoreplace.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <cerrno>

namespace platform {

bool renameNoReplace(int folderFd, const std::string& from, const std::string& to) {
    if (::renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // linkat fails with EEXIST when `to` exists, so the check and the new name come in one step.
    if (::linkat(folderFd, from.c_str(), folderFd, to.c_str(), 0) == 0) {
        ::unlinkat(folderFd, from.c_str(), 0);
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    // Anything at `to`, a link included, or a check that fails for another reason counts as taken.
    if (::faccessat(folderFd, to.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(folderFd, from.c_str(), folderFd, to.c_str()) == 0;
}

}  // namespace platform
