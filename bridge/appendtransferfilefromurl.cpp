#include "bridge/appendtransferfilefromurl.h"

#include "core/records/transferfile.h"
#include "core/util/fileurl.h"
#include "core/util/pathutil.h"
#include "engine/mimetypes.h"
#include "engine/urlbookmarks.h"

#include <sys/stat.h>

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
    // Links are followed: a link to a folder is sent as that folder.
    struct stat st {};
    const std::optional<std::string> localPath = fileurl::toPath(*url);
    const bool readable = localPath && ::stat(localPath->c_str(), &st) == 0;
    if (readable && S_ISDIR(st.st_mode)) {
        mime = kDirectoryMimeType;
    } else {
        mime = mimeTypeForExtension(pathExtension(urlPath));
        size = readable ? static_cast<int64_t>(st.st_size) : 0;
    }

    TransferFile file(tid, root.value_or(std::string()), *url, "", pathutil::lastComponent(urlPath),
                      mime, size);
    saveUrlBookmark(*url, tid, file.uid, BookmarkSide::Send);
    if (shareId) {
        file.shareid = *shareId;
    }
    list.p().push_back(std::move(file));
}
