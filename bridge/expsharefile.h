#pragma once

#include "core/records/sharefile.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

// A file or folder this device shares, as the interface holds it. A default
// wrapper has a fresh id and empty texts.
class ExpShareFile {
public:
    ExpShareFile() : m_p("", "", "", "", false) {}
    explicit ExpShareFile(ShareFile record) : m_p(std::move(record)) {}

    ShareFile& p() { return m_p; }
    const ShareFile& p() const { return m_p; }

    std::string uid() const { return m_p.uid; }
    std::string name() const { return m_p.name; }
    void setName(std::string name) { m_p.name = std::move(name); }
    // The shared place as URL text.
    std::string uri() const { return m_p.uri; }
    void setUri(std::string uri) { m_p.uri = std::move(uri); }
    std::string mime() const { return m_p.mime; }
    void setMime(std::string mime) { m_p.mime = std::move(mime); }
    // The thumbnail's file URL, or empty.
    std::string thumb() const { return m_p.thumb; }
    void setThumb(std::string thumb) { m_p.thumb = std::move(thumb); }
    bool isFolder() const { return m_p.isFolder; }
    void setIsFolder(bool isFolder) { m_p.isFolder = isFolder; }

    // The shared place as remembered by its bookmark; none without one.
    std::optional<std::string> bookmarkUrl() const;
    // `thumb` when it is a file URL; none when it is empty or no file URL.
    std::optional<std::string> localThumbnailUrl() const;

    // A new share of the place at `url`, not yet stored (engine/sharelocaldata.h:
    // its folder, an image's thumbnail and the place's bookmark are made now).
    static std::shared_ptr<ExpShareFile> createWithUrl(
        const std::string& url, const std::optional<std::string>& name = std::nullopt,
        const std::optional<std::string>& mime = std::nullopt,
        const std::optional<std::string>& thumbnailName = std::nullopt);

    // Removes the share's folder with its thumbnail and its bookmark; the
    // shared file itself and the database row are untouched.
    static void removeLocalByUid(const std::string& uid);

private:
    ShareFile m_p;
};
