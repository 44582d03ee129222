/*
 * Maps a file-name extension to a media type through a fixed table with lowercase keys, and takes
 * the extension from the last component of a path; mimeTypeForExtension(pathExtension(path)) gives
 * a path's type, with kDefaultMimeType for unknown or missing extensions.
 */
#include "engine/mimetypes.h"

#include "core/util/stringutil.h"

#include <map>

namespace {

const std::map<std::string, std::string, std::less<>>& mimeTable() {
    // Built once on first use; function statics are initialised thread-safely.
    static const std::map<std::string, std::string, std::less<>> table = {
        {"bmp", "image/bmp"},
        {"gif", "image/gif"},
        {"jpeg", "image/jpeg"},
        {"jpg", "image/jpeg"},
        {"png", "image/png"},
        {"tif", "image/tiff"},
        {"webp", "image/webp"},
        {"heic", "image/heic"},
        {"heif", "image/heif"},
        {"mp3", "audio/mpeg"},
        {"aac", "audio/aac"},
        {"wav", "audio/x-wav"},
        {"3gp", "video/3gpp"},
        {"flv", "video/x-flv"},
        {"mov", "video/quicktime"},
        {"qt", "video/quicktime"},
        {"mp4", "video/mp4"},
        {"webm", "video/webm"},
        {"mkv", "video/x-matroska"},
        {"avi", "video/x-msvideo"},
        {"hevc", "video/hevc"},
        {"txt", "text/plain"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"xml", "text/xml"},
        {"csv", "text/csv"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"exe", "application/x-msdownload"},
        {"pdf", "application/pdf"},
        {"ppt", "application/x-ppt"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"xls", "application/x-xls"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"apk", "application/vnd.android.package-archive"},
    };
    return table;
}

}  // namespace

std::string mimeTypeForExtension(std::string_view extension) {
    const auto& table = mimeTable();
    // Every key is lowercase, so lowering the query lets "JPG" and "Jpg" both find "jpg".
    const auto found = table.find(lowerAscii(extension));
    // An unknown extension, and an empty one, get the default type.
    return found == table.end() ? kDefaultMimeType : found->second;
}

std::string pathExtension(std::string_view path) {
    // Trailing slashes are dropped so "a/b.txt/" still yields "txt"; the size check keeps a lone
    // "/".
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const size_t slash = path.rfind('/');
    // Only the last component counts: in "dir.d/file" the name is "file", so the folder's dot is
    // ignored.
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // A leading dot marks a hidden name such as ".profile", not an extension; a trailing dot, as
    // in "a.", yields an empty string below.
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return std::string(name.substr(dot + 1));
}
