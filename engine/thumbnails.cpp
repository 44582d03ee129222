/*
 * Names where each task file's thumbnail lives in the send or receive store, as a path or a file
 * URL, and hands the scaling and writing to the platform's image code.
 */
#include "engine/thumbnails.h"

#include "core/util/fileurl.h"
#include "core/util/idcheck.h"
#include "core/util/stringutil.h"
#include "platform/scaledimage.h"

// Compares only the last three bytes, case-sensitively: "image/png" gives true, while "image/PNG"
// and any text shorter than three bytes give false.
bool thumbnailIsPng(const std::string& mime) {
    return mime.size() >= 3 && mime.compare(mime.size() - 3, 3, "png") == 0;
}

std::optional<std::string> thumbnailPath(const std::string& tid, TransferTaskDb::Direction side,
                                         const std::string& fid, const std::string& mime) {
    // Both ids become parts of a path, so anything that is not a well-formed id is refused before
    // a path is built.
    if (!isValidId(tid) || !isValidId(fid)) {
        return std::nullopt;
    }
    const std::string name =
        stringFormat("%s_thumb.%s", fid.c_str(), thumbnailIsPng(mime) ? "png" : "jpg");
    return TransferTaskDb(side).taskDir(tid) + "/" + name;
}

std::optional<std::string> thumbnailUrl(const std::string& tid, TransferTaskDb::Direction side,
                                        const std::string& fid, const std::string& mime) {
    const std::optional<std::string> path = thumbnailPath(tid, side, fid, mime);
    if (!path) {
        return std::nullopt;
    }
    return fileurl::fromPath(*path);
}

bool writeThumbnail(const std::string& sourcePath, const std::string& thumbnailPath,
                    double maxWidth, double maxHeight) {
    return platform::writeScaledImage(sourcePath, thumbnailPath, maxWidth, maxHeight);
}

bool writeThumbnail(int sourceFd, const std::string& thumbnailPath, double maxWidth,
                    double maxHeight) {
    return platform::writeScaledImage(sourceFd, thumbnailPath, maxWidth, maxHeight);
}
