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

}  // namespace platform
