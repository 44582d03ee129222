/*
 * Bridges the share wrapper to the engine's bookmark, share-creation and local-data functions.
 */
#include "bridge/expsharefile.h"

#include "core/util/fileurl.h"
#include "engine/sharelocaldata.h"
#include "engine/urlbookmarks.h"

std::optional<std::string> ExpShareFile::bookmarkUrl() const {
    // A share's bookmark uses its uid as both keys on the send side, the same lookup
    // appendTransferFileFromUrl makes for a shared item.
    return loadUrlBookmark(m_p.uid, m_p.uid, BookmarkSide::Send);
}

std::optional<std::string> ExpShareFile::localThumbnailUrl() const {
    // A non-empty thumb that fileurl::toPath cannot turn into a path counts as absent.
    if (m_p.thumb.empty() || !fileurl::toPath(m_p.thumb)) {
        return std::nullopt;
    }
    return m_p.thumb;
}

std::shared_ptr<ExpShareFile> ExpShareFile::createWithUrl(
    const std::string& url, const std::optional<std::string>& name,
    const std::optional<std::string>& mime, const std::optional<std::string>& thumbnailName) {
    return std::make_shared<ExpShareFile>(createShareFromUrl(url, name, mime, thumbnailName));
}

void ExpShareFile::removeLocalByUid(const std::string& uid) {
    removeShareLocalData(uid);
}
