#pragma once

#include <sys/types.h>
#include <string>
#include <string_view>

namespace platform {

// Writes `content` to `path` through a temporary file in the same folder and a
// rename, so a reader sees the old file or the new one, never half of one.
// The file gets `mode`. On failure the old file is untouched and `error`
// (when given) receives the reason.
bool writeFileAtomically(const std::string& path, std::string_view content, mode_t mode,
                         std::string* error = nullptr);

// Reads a whole file; false when it cannot be opened or read, with the
// system's error number in `error` when given (ENOENT: there is no file).
bool readWholeFile(const std::string& path, std::string& content, int* error = nullptr);

}  // namespace platform
