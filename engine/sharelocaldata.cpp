/*
 * Keeps each share's local data, keyed by its uid: a private folder under `share_files`, a
 * thumbnail of a shared image inside it, and the place's send-side bookmark. createShareFromUrl
 * makes the folder, then the thumbnail, then the bookmark, and removeShareLocalData takes away the
 * folder and the bookmark.
 */
#include "engine/sharelocaldata.h"

#include "core/records/appdatadir.h"
#include "core/util/fileurl.h"
#include "core/util/idcheck.h"
#include "core/util/pathutil.h"
#include "engine/mimetypes.h"
#include "engine/thumbnails.h"
#include "engine/urlbookmarks.h"
#include "platform/datadirs.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr mode_t kPrivateDirMode = 0700;

}  // namespace

std::optional<std::string> shareFilesDir(const std::string& uid) {
    // Checked before the id becomes a path component, so a malformed uid yields no directory.
    if (!isValidId(uid)) {
        return std::nullopt;
    }
    return appDataDir() + "/share_files/" + uid;
}

ShareFile createShareFromUrl(const std::string& url, const std::optional<std::string>& name,
                             const std::optional<std::string>& mime,
                             const std::optional<std::string>& thumbnailName) {
    // A URL without a readable path counts as an empty path here rather than ending the share.
    const std::string urlPath = fileurl::path(url).value_or(std::string());
    ShareFile share("", url, "", "", false);
    share.name = name ? *name : pathutil::lastComponent(urlPath);
    share.mime = mime ? *mime : mimeTypeForExtension(pathExtension(urlPath));

    const std::string dir = *shareFilesDir(share.uid);
    platform::ensureDirectory(dir, kPrivateDirMode);

    if (share.mime.rfind("image/", 0) == 0) {
        std::string thumb = thumbnailName.value_or(std::string());
        // An empty given name counts as none, so the thumbnail is named after the share name, with
        // ".png" or ".jpg" as its type decides.
        if (thumb.empty()) {
            thumb = pathutil::encodeFileNameWin(share.name) + "_thumbnail" +
                    (thumbnailIsPng(share.mime) ? ".png" : ".jpg");
        }
        // The name is encoded once more as a whole: whatever the caller gave
        // stays one file inside the share's folder.
        const std::string thumbPath = dir + "/" + pathutil::encodeFileNameWin(thumb);
        // Percent-encoded, so the path read back from `thumb` is this very path
        // even when the name holds "%" from the encoding above.
        share.thumb = fileurl::fromPath(thumbPath);
        // The thumbnail is only drawn when the URL converts to a local path; `thumb` is set either
        // way.
        if (const std::optional<std::string> source = fileurl::toPath(url)) {
            writeThumbnail(*source, thumbPath, kThumbnailSide, kThumbnailSide);
        }
    }
    if (fileurl::scheme(url) != "media") {
        saveUrlBookmark(url, share.uid, share.uid, BookmarkSide::Send);
    }
    return share;
}

void removeShareLocalData(const std::string& uid) {
    const std::optional<std::string> dir = shareFilesDir(uid);
    if (!dir) {
        return;
    }
    std::error_code ignored;
    fs::remove_all(*dir, ignored);
    // Runs even when the folder could not be removed, since those errors are ignored.
    removeUrlBookmark(uid, uid, BookmarkSide::Send);
}
