#pragma once

#include <string>

namespace platform {

// renameat() that fails with EEXIST instead of replacing what is at `to`;
// both names are in the folder open at `folderFd` (AT_FDCWD: the working
// folder, or absolute paths). The kernel does it in one step where the file
// system supports it; elsewhere a hard link does the same; a file system
// without either gets a check right before the rename. False with errno set
// when it fails.
bool renameNoReplace(int folderFd, const std::string& from, const std::string& to);

}  // namespace platform
