#include "bridge/appendtransferfilefromurl.h"

#include "core/records/transferfile.h"
#include "core/util/fileurl.h"
#include "core/util/pathutil.h"
#include "engine/mimetypes.h"
#include "engine/urlbookmarks.h"
#include "platform/beneath.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// What the shared item `shareId` at `url` is, at the place its bookmark
// kept when it was shared (else at the URL's path), following no link, as
// the sender reads it.
bool sharedPlaceInfo(const std::string& shareId, const std::string& url, struct stat& info) {
    const std::optional<std::string> bookmarked =
        loadUrlBookmark(shareId, shareId, BookmarkSide::Send);
    const std::optional<std::string> place = fileurl::toPath(bookmarked ? *bookmarked : url);
    if (!place) {
        return false;
    }
    const platform::UniqueFd opened = platform::openWithoutLinks(*place, O_PATH);
    return opened.valid() && ::fstat(opened.get(), &info) == 0;
}

}  // namespace

void appendTransferFileFromUrl(const std::string& tid, ExpTransferFileList& list,
                               const std::optional<std::string>& url,
                               const std::optional<std::string>& root,
                               const std::optional<std::string>& shareId) {
    if (!url) {
        return;
    }
    const std::string scheme = fileurl::scheme(*url);
    if (scheme.empty() || scheme == "media") {
        return;
    }
    const std::string urlPath = fileurl::path(*url).value_or(std::string());
    std::string mime;
    int64_t size = 0;
    const bool shared = shareId && !shareId->empty();
    struct stat st {};
    bool readable = false;
    if (shared) {
        readable = sharedPlaceInfo(*shareId, *url, st);
    } else if (const std::optional<std::string> localPath = fileurl::toPath(*url)) {
        // Links are followed: a link to a folder is sent as that folder.
        readable = ::stat(localPath->c_str(), &st) == 0;
    }
    if (readable && S_ISDIR(st.st_mode)) {
        mime = kDirectoryMimeType;
    } else {
        mime = mimeTypeForExtension(pathExtension(urlPath));
        size = readable ? static_cast<int64_t>(st.st_size) : 0;
    }

    TransferFile file(tid, root.value_or(std::string()), *url, "", pathutil::lastComponent(urlPath),
                      mime, size);
    if (shared) {
        file.shareid = *shareId;
    } else {
        saveUrlBookmark(*url, tid, file.uid, BookmarkSide::Send);
    }
    list.p().push_back(std::move(file));
}
