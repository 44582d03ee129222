#pragma once

#include <sys/types.h>
#include <string>

namespace platform {

// The user's folder for application data: $XDG_DATA_HOME, else $HOME/.local/share.
std::string libraryDir();

// The user's folder for caches: $XDG_CACHE_HOME, else $HOME/.cache.
std::string cachesDir();

// Creates `path` and its missing parents; directories this call creates get `mode`.
// True when the path is a directory afterwards.
bool ensureDirectory(const std::string& path, mode_t mode);

// What makePrivateDirectory found.
enum class PrivateDirectory { Ready, OtherOwner, Failed };

// Makes `path` a folder that only this user can enter: creates it (mode 0700,
// missing parents as ordinary folders) or, when it is there and belongs to
// this user, takes away every access of the group and of others. A folder of
// another user is left as it is (OtherOwner). Failed: it is no folder or
// cannot be made or changed; `error` (when given) receives the reason.
PrivateDirectory makePrivateDirectory(const std::string& path, std::string* error = nullptr);

}  // namespace platform
