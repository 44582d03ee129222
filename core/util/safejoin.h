#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Joining names that may come from a peer below a folder this device chose,
// so that the result can never leave that folder.
namespace pathutil {

// One usable path component: not empty, not "." or "..", without "/" or NUL.
bool isPlainName(std::string_view name);

// The components of a relative path such as "a/b/c"; an empty text gives no
// components. None when the path is absolute or any component is not a
// plain name (so "a//b", "a/./b" and "../a" are refused, not tidied).
std::optional<std::vector<std::string>> splitRelative(std::string_view relative);

// Whether the absolute `path` is `folder` itself or lies below it, compared
// component by component after lexical normalisation ("/a/b/../c" is "/a/c").
bool isInside(const std::string& folder, const std::string& path);

// The normalised absolute `folder` with the components appended. None when
// `folder` is not absolute, a component is not a plain name, or the result
// would not lie below `folder`.
std::optional<std::string> joinInside(const std::string& folder,
                                      const std::vector<std::string>& components);

}  // namespace pathutil
