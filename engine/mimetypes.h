#pragma once

#include <string>
#include <string_view>

// The media type every file of a task or share carries.

// The pseudo type of a folder; the extension table never gives it.
inline constexpr const char* kDirectoryMimeType = "inode/directory";
// The type of every extension the table does not know, and of none.
inline constexpr const char* kDefaultMimeType = "application/octet-stream";

// The media type of a file-name extension given without its dot, in any
// case of ASCII letters.
std::string mimeTypeForExtension(std::string_view extension);

// The extension of the last component of `path`: what follows its last dot.
// Empty when there is no dot or the name only starts with one (".profile").
std::string pathExtension(std::string_view path);
