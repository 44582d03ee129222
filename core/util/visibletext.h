#pragma once

#include <string>
#include <string_view>

// A peer chooses its names freely. Characters that act instead of showing
// (a line break, an escape that drives a terminal, a right-to-left override
// that turns "photo\u202Egnp.exe" into "photoexe.png" on screen) are
// replaced by a visible stand-in wherever such a name is saved or shown.

// The stand-in: U+FFFD, the replacement character.
inline constexpr std::string_view kStandIn = "\xEF\xBF\xBD";

// `text` with every control character (U+0000..U+001F, U+007F,
// U+0080..U+009F), bidirectional formatting character (U+061C, U+200E,
// U+200F, U+202A..U+202E, U+2066..U+2069) and line or paragraph separator
// (U+2028, U+2029) replaced by kStandIn. Every other byte, invalid UTF-8
// included, stays as it is.
std::string withVisibleControls(std::string_view text);
