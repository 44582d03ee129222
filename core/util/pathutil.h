#pragma once

#include <string>
#include <string_view>

namespace pathutil {

// Makes `name` safe as one file name on any peer: separators, wildcards and
// control characters become "%xx", and names that are special as a whole
// (CON, NUL, COM1, ".", "..") are encoded byte by byte, so the result can
// never step out of the folder it is joined to.
std::string encodeFileNameWin(const std::string& name);

// The last component of a path, trailing slashes ignored ("/a/b/" gives
// "b"); "" for the root itself and the whole text when it has no slash.
std::string lastComponent(std::string_view path);

}  // namespace pathutil
