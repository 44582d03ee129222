#include "platform/datadirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

std::string homeDir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return home;
    }
    // No HOME (a service, a stripped environment): ask the password database.
    struct passwd pw {};
    struct passwd* result = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr) {
        return result->pw_dir;
    }
    return "/tmp";
}

// XDG says relative values are invalid and must be ignored.
std::string xdgDir(const char* variable, const char* fallbackUnderHome) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    return homeDir() + "/" + fallbackUnderHome;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string libraryDir() {
    return xdgDir("XDG_DATA_HOME", ".local/share");
}

std::string cachesDir() {
    return xdgDir("XDG_CACHE_HOME", ".cache");
}

bool ensureDirectory(const std::string& path, mode_t mode) {
    if (path.empty()) {
        return false;
    }
    if (isDirectory(path)) {
        return true;
    }
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        // Parents are ordinary folders of the user, not private ones.
        if (!ensureDirectory(path.substr(0, slash), 0755)) {
            return false;
        }
    }
    if (::mkdir(path.c_str(), mode) == 0) {
        return true;
    }
    return errno == EEXIST && isDirectory(path);
}

}  // namespace platform
