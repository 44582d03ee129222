/*
 * Finds the name to show for this computer: the PRETTY_HOSTNAME line of /etc/machine-info,
 * unquoted, when it is there and not empty, else the kernel's host name, else "localhost". unquote
 * takes off one pair of quotes for prettyHostnameFromMachineInfo, and computerName tries the
 * sources in that order.
 */
#include "platform/computername.h"

#include <unistd.h>
#include <climits>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

// machine-info values follow shell quoting: strip one pair of quotes and
// the backslash escapes inside.
std::string unquote(const std::string& value) {
    // Only a value that starts and ends with the same quote is unquoted; a value such as 'abc"
    // comes back as it stands.
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') ||
        value.back() != value.front()) {
        return value;
    }
    std::string out;
    const std::string inner = value.substr(1, value.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
        // A backslash escapes the next character only inside double quotes, so "a\"b" gives a"b,
        // while inside single quotes the backslash is kept.
        if (inner[i] == '\\' && i + 1 < inner.size() && value.front() == '"') {
            ++i;
        }
        out += inner[i];
    }
    return out;
}

}  // namespace

std::string prettyHostnameFromMachineInfo(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    const std::string key = "PRETTY_HOSTNAME=";
    while (std::getline(lines, line)) {
        // rfind at position 0 tests for the prefix, and the first matching line wins.
        if (line.rfind(key, 0) == 0) {
            return unquote(line.substr(key.size()));
        }
    }
    return {};
}

std::string computerName() {
    std::ifstream file("/etc/machine-info");
    if (file) {
        std::stringstream text;
        text << file.rdbuf();
        std::string pretty = prettyHostnameFromMachineInfo(text.str());
        if (!pretty.empty()) {
            return pretty;
        }
    }
    // The buffer is zeroed and gethostname gets one byte less than its size, so the name stays
    // terminated even when it is cut short.
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
        return host;
    }
    return "localhost";
}

}  // namespace platform
