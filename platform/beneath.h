#pragma once

#include "platform/uniquefd.h"

#include <sys/types.h>
#include <string>
#include <vector>

// Opening paths below a folder so that nothing on the way, symbolic links
// included, can lead out of it. The folder is given as an open descriptor;
// the paths below it come from peers or name places a peer chose.
namespace platform {

enum class Links {
    // A link is followed while it leads to a place below the folder; one
    // that leads out of it, or is absolute, fails the open (EXDEV).
    StayInside,
    // No link is followed, not even as the last component (ELOOP or ENOTDIR).
    Refused,
};

// Opens `relative` ("a/b/c", or "." for the folder itself) below the folder
// open at `dirFd`, with `flags` (O_CLOEXEC is added) and `mode` for a file
// it creates. A kernel without the resolution flags gets a walk that
// refuses every link, which is stricter, never looser. -1 with errno set
// when it fails.
UniqueFd openBeneath(int dirFd, const std::string& relative, int flags, Links links,
                     mode_t mode = 0);

// What openBeneath falls back to: a walk component by component that
// follows no link and refuses "..". Each call takes one component, so
// `relative` may be longer than a path the system takes whole (PATH_MAX).
UniqueFd openWalkingWithoutLinks(int dirFd, const std::string& relative, int flags,
                                 mode_t mode = 0);

// Opens the absolute `path` with `flags` (O_CLOEXEC is added) following no
// link on the way, the last component included (ELOOP or ENOTDIR), for a
// place whose links were resolved when it was chosen. -1 with errno set
// when it fails; EINVAL for a path that is not absolute.
UniqueFd openWithoutLinks(const std::string& path, int flags);

// Makes each missing folder of `components` below the folder open at
// `dirFd`, one by one, following no link, and opens the last one (the
// folder itself for no components). -1 with errno set when a component
// cannot be made or is no folder (a link counts as no folder).
UniqueFd makeFoldersBeneath(int dirFd, const std::vector<std::string>& components);

}  // namespace platform
