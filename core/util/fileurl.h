#pragma once

#include <optional>
#include <string>
#include <string_view>

// File URLs and the paths they name. Paths are bytes (UTF-8 on every device
// we talk to); a URL carries every byte outside the path-safe ASCII set as
// "%XX", so the path read back from a URL is always the path it was made
// from, whatever its names contain ("%", "#", "?", spaces, non-ASCII).
namespace fileurl {

// "file://" followed by the percent-encoded absolute path.
std::string fromPath(std::string_view absolutePath);

// The decoded path of a "file:" URL whose host is empty or "localhost".
// Query and fragment are dropped. None for another scheme, another host, a
// relative path, a broken "%" escape or an encoded NUL byte (which would cut
// the path short at the system).
std::optional<std::string> toPath(std::string_view url);

// A file URL's path, or an absolute path as it is; none for anything else.
std::optional<std::string> localPath(std::string_view urlOrPath);

// The URL's scheme in lower case ("file", "media", "https"), "" when the
// text has none.
std::string scheme(std::string_view url);

// The decoded path part of a URL of any scheme ("scheme://host/path" or
// "scheme:/path"); none when there is no scheme or an escape is broken.
std::optional<std::string> path(std::string_view url);

}  // namespace fileurl
