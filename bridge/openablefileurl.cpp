#include "bridge/openablefileurl.h"

#include "core/util/fileurl.h"
#include "core/util/stringutil.h"
#include "engine/mimetypes.h"

#include <sys/stat.h>
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace {

// Extensions of launchers, installers and scripts that desktop openers (or
// the emulators and runtimes they hand files to) execute when asked to open
// them, even without an execute bit.
constexpr std::array<std::string_view, 28> kLaunchableExtensions = {
    "appimage", "bash", "bat", "cmd", "com", "command", "csh", "desktop", "exe", "jar",
    "jnlp",     "ksh",  "lnk", "msi", "pif", "pl",      "ps1", "py",      "pyw", "rb",
    "reg",      "run",  "scr", "sh",  "url", "vbs",     "wsf", "zsh",
};

constexpr mode_t kAnyExecuteBit = S_IXUSR | S_IXGRP | S_IXOTH;

std::string parentFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

}  // namespace

bool isLaunchableFileName(const std::string& name) {
    const std::string extension = lowerAscii(pathExtension(name));
    return std::find(kLaunchableExtensions.begin(), kLaunchableExtensions.end(), extension) !=
           kLaunchableExtensions.end();
}

std::string sentFileOpenUrl(const std::string& uri) {
    if (fileurl::scheme(uri) == "media") {
        return std::string();
    }
    const std::optional<std::string> path = fileurl::localPath(uri);
    return path ? fileurl::fromPath(*path) : std::string();
}

std::string receivedFileOpenUrl(const std::string& savePath) {
    std::optional<std::string> path = fileurl::localPath(savePath);
    if (!path) {
        return std::string();
    }
    while (path->size() > 1 && path->back() == '/') {
        path->pop_back();
    }
    struct stat st {};
    const bool exists = ::lstat(path->c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        return fileurl::fromPath(*path);
    }
    // The name is judged also before the file exists: the row may be read
    // while the download runs and opened once it has finished.
    bool showable = !isLaunchableFileName(*path);
    if (showable && exists) {
        showable = S_ISREG(st.st_mode) && (st.st_mode & kAnyExecuteBit) == 0;
    }
    return fileurl::fromPath(showable ? *path : parentFolder(*path));
}
