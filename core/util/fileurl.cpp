/*
 * Converts between absolute paths and file URLs by percent-encoding every byte outside the RFC
 * 3986 path set and decoding it back. split breaks a URL into its lowered scheme, its authority
 * and its still-encoded path, dropping query and fragment. toPath, path and scheme build on that,
 * and localPath also lets plain absolute paths through.
 */
#include "core/util/fileurl.h"

#include "core/util/stringutil.h"

namespace fileurl {
namespace {

// RFC 3986 path characters: unreserved, sub-delims, ":" and "@", plus "/".
bool keptAsIs(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) !=
           std::string_view::npos;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' needs two more characters, so "%4" at the end of the text gives none rather than a
        // partial byte.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // Example: "%2F" gives 2*16+15 = 47, a '/', and the index then skips both digits.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Length of "scheme:" at the start of `url`, 0 when there is none.
size_t schemeLength(std::string_view url) {
    if (url.empty() || !((url[0] >= 'A' && url[0] <= 'Z') || (url[0] >= 'a' && url[0] <= 'z'))) {
        return 0;
    }
    for (size_t i = 1; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ':') {
            return i + 1;
        }
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!allowed) {
            return 0;
        }
    }
    // Text that runs out before any colon has no scheme.
    return 0;
}

struct UrlParts {
    std::string scheme;
    std::string_view authority;
    std::string_view encodedPath;
};

std::optional<UrlParts> split(std::string_view url) {
    const size_t schemeEnd = schemeLength(url);
    if (schemeEnd == 0) {
        return std::nullopt;
    }
    UrlParts parts;
    parts.scheme = lowerAscii(url.substr(0, schemeEnd - 1));
    std::string_view rest = url.substr(schemeEnd);
    const size_t queryOrFragment = rest.find_first_of("?#");
    if (queryOrFragment != std::string_view::npos) {
        rest = rest.substr(0, queryOrFragment);
    }
    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        const size_t slash = rest.find('/');
        parts.authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    parts.encodedPath = rest;
    return parts;
}

}  // namespace

std::string fromPath(std::string_view absolutePath) {
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    url.reserve(url.size() + absolutePath.size());
    for (unsigned char c : absolutePath) {
        // '/' is in the kept set, so separators stay literal and toPath gives them back unchanged.
        if (keptAsIs(c)) {
            url += static_cast<char>(c);
            continue;
        }
        url += '%';
        url += hex[c >> 4];
        url += hex[c & 0x0f];
    }
    return url;
}

std::optional<std::string> toPath(std::string_view url) {
    const std::optional<UrlParts> parts = split(url);
    if (!parts || parts->scheme != "file") {
        return std::nullopt;
    }
    if (!parts->authority.empty() && lowerAscii(parts->authority) != "localhost") {
        return std::nullopt;
    }
    if (parts->encodedPath.empty() || parts->encodedPath[0] != '/') {
        return std::nullopt;
    }
    std::optional<std::string> decoded = percentDecode(parts->encodedPath);
    if (!decoded || decoded->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return decoded;
}

std::optional<std::string> localPath(std::string_view urlOrPath) {
    // A text starting with '/' is taken as a path, not a URL, and is returned without
    // percent-decoding.
    if (!urlOrPath.empty() && urlOrPath[0] == '/') {
        if (urlOrPath.find('\0') != std::string_view::npos) {
            return std::nullopt;
        }
        return std::string(urlOrPath);
    }
    return toPath(urlOrPath);
}

std::string scheme(std::string_view url) {
    const size_t schemeEnd = schemeLength(url);
    return schemeEnd == 0 ? std::string() : lowerAscii(url.substr(0, schemeEnd - 1));
}

std::optional<std::string> path(std::string_view url) {
    const std::optional<UrlParts> parts = split(url);
    if (!parts) {
        return std::nullopt;
    }
    // Any scheme and host are accepted here, so only a broken escape makes this fail.
    return percentDecode(parts->encodedPath);
}

}  // namespace fileurl
