#include "engine/senderread.h"

#include "core/json/jsonvalue.h"
#include "core/util/fileurl.h"
#include "core/util/safejoin.h"
#include "engine/mimetypes.h"
#include "engine/thumbnails.h"
#include "engine/urlbookmarks.h"
#include "platform/beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using ReadResult = MarlquinHttpServer::OnReadFileResult;
constexpr const char* kMediaScheme = "media://";
constexpr const char* kNotARegularFile = "Not a regular file.";

ReadResult failure(std::string text) {
    ReadResult result;
    result.error = true;
    result.text = std::move(text);
    return result;
}

// The place of a sent file: the bookmark kept when it was chosen (a shared
// item's is its share's), else the path its `uri` names.
std::optional<std::string> sentFilePath(const std::string& tid, const TransferFile& file) {
    std::optional<std::string> bookmarked;
    if (!file.shareid.empty()) {
        bookmarked = loadUrlBookmark(file.shareid, file.shareid, BookmarkSide::Send);
    }
    if (!bookmarked) {
        bookmarked = loadUrlBookmark(tid, file.uid, BookmarkSide::Send);
    }
    return fileurl::localPath(bookmarked ? *bookmarked : file.uri);
}

// A regular file's chunk is handed on open, to be read while it is sent.
// Its length is fixed here; should the file shrink meanwhile, the answer
// breaks off rather than end short.
ReadResult openFileChunk(int fd, int64_t fileSize, int64_t offset, int32_t size) {
    const int64_t rest = std::max<int64_t>(0, fileSize - offset);
    ReadResult result;
    result.size = static_cast<int32_t>(std::min<int64_t>(rest, size));
    // As with a read: a rest that fills the chunk exactly ends with the next, empty one.
    result.eof = rest < size;
    result.chunk = std::make_shared<FileChunk>(fd, offset, result.size);
    return result;
}

// A chunk of the open file `file`, which it takes: regular files only, as
// anything else may never end, or block the reader.
ReadResult chunkOf(platform::UniqueFd file, int64_t offset, int32_t size) {
    if (offset < 0 || size < 0) {
        return failure(std::strerror(EINVAL));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return failure(std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return failure(kNotARegularFile);
    }
    return openFileChunk(file.release(), info.st_size, offset, size);
}

// Opened without waiting (a FIFO would hold the reader until someone writes
// to it) and following no link: the place's links were resolved when it was
// chosen, so a link found on the way now was put there since.
platform::UniqueFd openSentPlace(const std::string& path, int flags) {
    return platform::openWithoutLinks(
        path, (flags & O_PATH) != 0 ? flags : flags | O_NONBLOCK | O_NOCTTY);
}

// Everything below a sent folder is opened beneath it: a link is followed
// only while it leads to a place inside the folder.
platform::UniqueFd openInside(int folderFd, const std::string& relative, int flags) {
    return platform::openBeneath(folderFd, relative.empty() ? "." : relative, flags,
                                 platform::Links::StayInside);
}

using FolderId = std::pair<dev_t, ino_t>;

std::optional<FolderId> idOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return std::nullopt;
    }
    return FolderId{info.st_dev, info.st_ino};
}

// The folders a level stands in: the sent folder and each folder on the way
// down to the level, the level included, as the links on the way resolved.
std::set<FolderId> foldersOnTheWay(int folderFd, const std::vector<std::string>& components) {
    std::set<FolderId> ids;
    std::string relative;
    for (size_t depth = 0; depth <= components.size(); ++depth) {
        if (depth > 0) {
            relative += (depth > 1 ? "/" : "") + components[depth - 1];
        }
        const platform::UniqueFd fd = openInside(folderFd, relative, O_PATH);
        const std::optional<FolderId> id = fd.valid() ? idOf(fd.get()) : std::nullopt;
        if (id) {
            ids.insert(*id);
        }
    }
    return ids;
}

// One level of a sent folder as the receiver reads it: a JSON array of
// {"subpath": name, "isdir": bool, "total": bytes} in the order the file
// system enumerates the level. A link counts as what it points to when that
// lies inside the folder. Links that lead out, and links to a folder the
// level already stands in (an endless listing otherwise), are left out like
// anything that is neither a folder nor a regular file.
bool listFolderLevel(int folderFd, const std::string& relative, std::string& listing,
                     std::string& error) {
    const std::optional<std::vector<std::string>> components = pathutil::splitRelative(relative);
    platform::UniqueFd level = openInside(folderFd, relative, O_RDONLY | O_DIRECTORY);
    DIR* dir = level.valid() && components ? ::fdopendir(level.get()) : nullptr;
    if (dir == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    const int levelFd = level.release();
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    const std::set<FolderId> onTheWay = foldersOnTheWay(folderFd, *components);
    JsonValue entries = JsonValue::newArray();
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (item == nullptr) {
            break;
        }
        const std::string name = item->d_name;
        struct stat info {};
        if (name == "." || name == ".." ||
            ::fstatat(levelFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            const platform::UniqueFd target =
                openInside(folderFd, relative.empty() ? name : relative + "/" + name, O_PATH);
            if (!target.valid() || ::fstat(target.get(), &info) != 0 ||
                (S_ISDIR(info.st_mode) && onTheWay.count({info.st_dev, info.st_ino}) != 0)) {
                continue;
            }
        }
        if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
            continue;
        }
        JsonValue entry = JsonValue::newObject();
        entry.setString("subpath", name);
        entry.setBool("isdir", S_ISDIR(info.st_mode));
        entry.setInt64("total", S_ISDIR(info.st_mode) ? 0 : static_cast<int64_t>(info.st_size));
        entries.append(entry);
    }
    if (errno != 0) {
        error = std::strerror(errno);
        return false;
    }
    listing = entries.toJsonString();
    return true;
}

// What a receiver asks of a sent folder: the listing of one of its levels,
// or a chunk of a file in it.
ReadResult readInsideFolder(const std::string& folder, const std::string& subpath, int64_t offset,
                            int32_t size) {
    const platform::UniqueFd folderFd = openSentPlace(folder, O_PATH | O_DIRECTORY);
    if (!folderFd.valid()) {
        return failure(std::strerror(errno));
    }
    const platform::UniqueFd place = openInside(folderFd.get(), subpath, O_PATH);
    struct stat info {};
    if (place.valid() && ::fstat(place.get(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            ReadResult result;
            result.isDirectory = true;
            std::string error;
            if (!listFolderLevel(folderFd.get(), subpath, result.text, error)) {
                return failure(error);
            }
            return result;
        }
        if (!S_ISREG(info.st_mode)) {
            // Told as for a sent file: a pipe or a device is never read.
            return failure(kNotARegularFile);
        }
        // Opened again to be read, and checked to be the same file, so a
        // swap in between cannot make the read open a pipe or a device.
        platform::UniqueFd file = openInside(folderFd.get(), subpath, O_RDONLY | O_NONBLOCK);
        if (file.valid() && idOf(file.get()) == idOf(place.get())) {
            return chunkOf(std::move(file), offset, size);
        }
    }
    std::cerr << "Invalid file type. " << folder << "/" << subpath << std::endl;
    return failure("");
}

}  // namespace

MarlquinHttpServer::OnReadFileResult readSentFile(const std::string& tid, const TransferFile& file,
                                                  const std::string& subpath, int64_t offset,
                                                  char* /*buffer*/, int32_t size) {
    if (file.uri.rfind(kMediaScheme, 0) == 0) {
        return failure("Not support media:// file");
    }
    std::optional<std::string> path = sentFilePath(tid, file);
    if (!path) {
        return failure("Invalid file URL.");
    }
    if (file.mime == kDirectoryMimeType) {
        if (!pathutil::splitRelative(subpath)) {
            return failure("Invalid sub path.");
        }
        return readInsideFolder(*path, subpath, offset, size);
    }
    platform::UniqueFd sent = openSentPlace(*path, O_RDONLY);
    if (!sent.valid()) {
        return failure(std::strerror(errno));
    }
    if (file.mime.rfind("image/", 0) == 0) {
        const std::optional<std::string> thumb =
            thumbnailPath(tid, TransferTaskDb::Direction::Send, file.uid, file.mime);
        std::error_code ec;
        if (thumb && !fs::exists(*thumb, ec)) {
            // Made from the file opened here, so from what is served. A
            // thumbnail that cannot be made leaves the read as it is.
            writeThumbnail(sent.get(), *thumb, kThumbnailSide, kThumbnailSide);
        }
    }
    return chunkOf(std::move(sent), offset, size);
}
