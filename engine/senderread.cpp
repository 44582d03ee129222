#include "engine/senderread.h"

#include "core/json/jsonvalue.h"
#include "core/util/fileurl.h"
#include "core/util/safejoin.h"
#include "engine/mimetypes.h"
#include "engine/thumbnails.h"
#include "engine/urlbookmarks.h"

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

namespace fs = std::filesystem;

namespace {

using ReadResult = MarlquinHttpServer::OnReadFileResult;
constexpr const char* kMediaScheme = "media://";

ReadResult failure(std::string text) {
    ReadResult result;
    result.error = true;
    result.text = std::move(text);
    return result;
}

// The place of a sent file: its bookmark, else the path its `uri` names.
std::optional<std::string> sentFilePath(const std::string& tid, const TransferFile& file) {
    const std::optional<std::string> bookmarked =
        loadUrlBookmark(tid, file.uid, BookmarkSide::Send);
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

ReadResult readFileChunk(const std::string& path, int64_t offset, char* buffer, int32_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return failure(std::strerror(errno));
    }
    if (offset < 0 || size < 0) {
        ::close(fd);
        return failure(std::strerror(EINVAL));
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        return openFileChunk(fd, info.st_size, offset, size);
    }
    ReadResult result;
    int64_t read = 0;
    while (read < size) {
        const ssize_t got = ::pread(fd, buffer + read, static_cast<size_t>(size - read),
                                    static_cast<off_t>(offset + read));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            return failure(std::strerror(error));
        }
        if (got == 0) {
            break;
        }
        read += got;
    }
    ::close(fd);
    result.size = static_cast<int32_t>(read);
    // A file whose rest fills the buffer exactly ends with the next, empty read.
    result.eof = read < size;
    return result;
}

}  // namespace

bool listFolderLevel(const std::string& folder, std::string& listing, std::string& error) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    JsonValue entries = JsonValue::newArray();
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code kindError;
        // Judged after following a link.
        const fs::file_status kind = fs::status(it->path(), kindError);
        JsonValue entry = JsonValue::newObject();
        entry.setString("subpath", it->path().filename().string());
        if (fs::is_directory(kind)) {
            entry.setBool("isdir", true);
            entry.setInt64("total", 0);
        } else if (fs::is_regular_file(kind)) {
            std::error_code sizeError;
            const std::uintmax_t bytes = fs::file_size(it->path(), sizeError);
            entry.setBool("isdir", false);
            entry.setInt64("total", sizeError ? 0 : static_cast<int64_t>(bytes));
        } else {
            continue;
        }
        entries.append(entry);
    }
    if (ec) {
        error = ec.message();
        return false;
    }
    listing = entries.toJsonString();
    return true;
}

MarlquinHttpServer::OnReadFileResult readSentFile(const std::string& tid, const TransferFile& file,
                                                  const std::string& subpath, int64_t offset,
                                                  char* buffer, int32_t size) {
    if (file.uri.rfind(kMediaScheme, 0) == 0) {
        return failure("Not support media:// file");
    }
    std::optional<std::string> path = sentFilePath(tid, file);
    if (!path) {
        return failure("Invalid file URL.");
    }
    if (file.mime.rfind("image/", 0) == 0) {
        const std::optional<std::string> thumb =
            thumbnailPath(tid, TransferTaskDb::Direction::Send, file.uid, file.mime);
        std::error_code ec;
        if (thumb && !fs::exists(*thumb, ec)) {
            // A thumbnail that cannot be made leaves the read as it is.
            writeThumbnail(*path, *thumb, kThumbnailSide, kThumbnailSide);
        }
    }
    if (file.mime != kDirectoryMimeType) {
        return readFileChunk(*path, offset, buffer, size);
    }
    if (!subpath.empty()) {
        const std::optional<std::vector<std::string>> components = pathutil::splitRelative(subpath);
        path = components ? pathutil::joinInside(*path, *components) : std::nullopt;
        if (!path) {
            return failure("Invalid sub path.");
        }
    }
    std::error_code ec;
    const fs::file_status kind = fs::status(*path, ec);
    if (fs::is_directory(kind)) {
        ReadResult result;
        result.isDirectory = true;
        std::string error;
        if (!listFolderLevel(*path, result.text, error)) {
            return failure(error);
        }
        return result;
    }
    if (fs::is_regular_file(kind)) {
        return readFileChunk(*path, offset, buffer, size);
    }
    std::cerr << "Invalid file type. " << *path << std::endl;
    return failure("");
}
