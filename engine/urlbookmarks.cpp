/*
 * Keeps each bookmark as a file of its own under the data directory, holding one absolute path,
 * and checks ids and keys before they become path parts. Saving checks that the place exists,
 * resolves links on the send side and writes the file whole through a temporary. Loading reads the
 * file back, turns the path into a file URL and stores it again when nothing exists there any
 * more.
 */
#include "engine/urlbookmarks.h"

#include "core/records/appdatadir.h"
#include "core/util/fileurl.h"
#include "core/util/idcheck.h"
#include "platform/atomicfile.h"
#include "platform/datadirs.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Bookmarks reveal where the user keeps things: private to the user.
constexpr mode_t kPrivateDirMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

// Checks no id: every caller validates `tid` first, so a well-formed id gives "<data
// dir>/urls/<tid>_recv" or "<data dir>/urls/<tid>_send".
std::string bookmarkDirPath(const std::string& tid, BookmarkSide side) {
    return appDataDir() + "/urls/" + tid + (side == BookmarkSide::Send ? "_send" : "_recv");
}

// stat follows links, so a link whose target is gone counts as missing.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void logSaveFailure(const std::string& url, const std::string& reason) {
    std::fprintf(stderr, "saveUrlBookmark(%s) failed: %s\n", url.c_str(), reason.c_str());
}

}  // namespace

std::optional<std::string> bookmarkDir(const std::string& tid, BookmarkSide side) {
    if (!isValidId(tid)) {
        return std::nullopt;
    }
    std::string dir = bookmarkDirPath(tid, side);
    // A failure shows when the bookmark file is written or read.
    platform::ensureDirectory(dir, kPrivateDirMode);
    return dir;
}

std::optional<std::string> bookmarkFilePath(const std::string& tid, const std::string& key,
                                            BookmarkSide side) {
    if (!isValidId(key)) {
        return std::nullopt;
    }
    const std::optional<std::string> dir = bookmarkDir(tid, side);
    if (!dir) {
        return std::nullopt;
    }
    return *dir + "/" + key;
}

bool saveUrlBookmark(const std::string& url, const std::string& tid, const std::string& key,
                     BookmarkSide side) {
    if (!isValidId(tid) || !isValidId(key)) {
        return false;
    }
    const std::optional<std::string> path = fileurl::toPath(url);
    if (!path) {
        logSaveFailure(url, "not a local file URL");
        return false;
    }
    // errno still holds the reason stat gave.
    if (!exists(*path)) {
        logSaveFailure(url, std::strerror(errno));
        return false;
    }
    // A received task's save folder is kept as the user gave it; only a place to send is resolved.
    std::string place = *path;
    if (side == BookmarkSide::Send) {
        // Resolved now: a link put on the way later must lead nowhere.
        std::error_code ec;
        const fs::path resolved = fs::canonical(*path, ec);
        if (ec) {
            logSaveFailure(url, ec.message());
            return false;
        }
        place = resolved.string();
    }
    const std::optional<std::string> file = bookmarkFilePath(tid, key, side);
    // bookmarkFilePath checks the ids again and makes the folder; a folder that could not be made
    // shows here as a failed write.
    return file && platform::writeFileAtomically(*file, place, kPrivateFileMode);
}

std::optional<std::string> loadUrlBookmark(const std::string& tid, const std::string& key,
                                           BookmarkSide side) {
    const std::optional<std::string> file = bookmarkFilePath(tid, key, side);
    std::string data;
    if (!file || !platform::readWholeFile(*file, data)) {
        return std::nullopt;
    }
    // The rewrite's result is ignored: while the place is still missing the save fails, and the
    // stored path is returned either way.
    bool stale = false;
    std::optional<std::string> url = resolveUrlBookmark(data, stale);
    if (url && stale) {
        saveUrlBookmark(*url, tid, key, side);
    }
    return url;
}

std::optional<std::string> resolveUrlBookmark(const std::string& data, bool& stale) {
    stale = false;
    // Data must start with "/" and hold no NUL, since a NUL would cut the path short when it is
    // passed to the system.
    if (data.empty() || data[0] != '/' || data.find('\0') != std::string::npos) {
        std::fprintf(stderr, "URLByResolvingBookmarkData failed: %s\n",
                     "the bookmark holds no absolute path");
        return std::nullopt;
    }
    stale = !exists(data);
    return fileurl::fromPath(data);
}

// Goes through bookmarkFilePath, so it also makes the task's bookmark folder when that is missing.
void removeUrlBookmark(const std::string& tid, const std::string& key, BookmarkSide side) {
    if (const std::optional<std::string> file = bookmarkFilePath(tid, key, side)) {
        std::error_code ignored;
        fs::remove(*file, ignored);
    }
}

void removeUrlBookmarks(const std::string& tid, BookmarkSide side) {
    // The id is checked here because bookmarkDirPath does not check it, and remove_all deletes the
    // whole tree it names.
    if (!isValidId(tid)) {
        return;
    }
    std::error_code ignored;
    fs::remove_all(bookmarkDirPath(tid, side), ignored);
}
