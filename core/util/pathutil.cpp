/*
 * Encodes one file name so it cannot act as a separator, wildcard or device name reserved by
 * Windows, using two regexes built once on first use. It also takes the last component of a
 * slash-separated path.
 */
#include "core/util/pathutil.h"

#include "core/util/regexreplace.h"

#include <regex>

namespace pathutil {
namespace {

void appendEscaped(std::string& out, unsigned char byte) {
    static const char* hex = "0123456789abcdef";
    out += '%';
    out += hex[byte >> 4];
    out += hex[byte & 0x0f];
}

std::string escapeEveryByte(const std::string& name) {
    std::string out;
    for (unsigned char byte : name) {
        appendEscaped(out, byte);
    }
    return out;
}

const std::regex& reservedNames() {
    // The whole name must match, ignoring case: "con" is escaped byte by byte, "CON.txt" is not.
    static const std::regex re(
        "^((?:CON)|(?:PRN)|(?:AUX)|(?:CLOCK\\$)|(?:NUL)|(?:COM1)|(?:COM2)|(?:COM3)|(?:COM4)|"
        "(?:COM5)|(?:COM6)|(?:COM7)|(?:COM8)|(?:COM9)|(?:LPT1))$",
        std::regex::ECMAScript | std::regex::icase);
    return re;
}

// One character out of % \ / : * ? " < > | LF CR TAB, and NUL, which would
// otherwise cut the name short at the operating system.
const std::regex& unsafeCharacters() {
    // The NUL is appended as a char because a string literal would end at it; group 1 captures the
    // one unsafe character.
    static const std::regex re(std::string(R"(([%\\/:*\?"<>|\n\r\t)") + '\0' + "])",
                               std::regex::ECMAScript);
    return re;
}

}  // namespace

std::string encodeFileNameWin(const std::string& name) {
    if (name == "." || name == ".." || std::regex_match(name, reservedNames())) {
        // Example: ".." becomes "%2e%2e", an ordinary name.
        return escapeEveryByte(name);
    }
    return regexReplaceWithCallback(name, unsafeCharacters(), [](const std::smatch& match) {
        std::string out;
        // Each match is exactly one byte, so ':' becomes "%3a".
        appendEscaped(out, static_cast<unsigned char>(match.str(1)[0]));
        return out;
    });
}

std::string lastComponent(std::string_view path) {
    // The size check keeps "/" itself, so rfind finds its slash at 0 and the result is "".
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace pathutil
