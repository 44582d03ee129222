#include "platform/datadirs.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/uniquefd.h"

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

// Nobody but the owner may list, read or enter a private folder.
constexpr mode_t kPrivateDirMode = 0700;

void setError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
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

PrivateDirectory makePrivateDirectory(const std::string& path, std::string* error) {
    errno = 0;
    if (!ensureDirectory(path, kPrivateDirMode)) {
        // Something that is no folder stands at the path (or it is empty).
        const int reason = (errno == 0 || errno == EEXIST) ? ENOTDIR : errno;
        setError(error, std::strerror(reason));
        return PrivateDirectory::Failed;
    }
    // One descriptor for the look and the change: a folder swapped in
    // between is never the one changed.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        setError(error, std::strerror(errno));
        return PrivateDirectory::Failed;
    }
    if (st.st_uid != ::geteuid()) {
        return PrivateDirectory::OtherOwner;
    }
    if ((st.st_mode & 0077) != 0 && ::fchmod(fd.get(), kPrivateDirMode) != 0) {
        setError(error, std::strerror(errno));
        return PrivateDirectory::Failed;
    }
    return PrivateDirectory::Ready;
}

}  // namespace platform
