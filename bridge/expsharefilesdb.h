#pragma once

#include "bridge/expmarlquinhttpclientresult.h"
#include "bridge/expsharefile.h"

#include <optional>
#include <string>
#include <vector>

// The interface's access to this device's shared files and the sharing
// switch (the process-wide shared-files database, opened on first use), and
// the reader of another device's share list. Every operation may run on any
// thread.
class ExpShareFilesDb {
public:
    ExpShareFilesDb() = delete;

    // Whether sharing is switched on.
    static bool enabled();
    static void setEnable(bool enable);
    // The stored share with that id, or none.
    static std::optional<ExpShareFile> fileByUid(const std::string& uid);
    // Every stored share: folders first, then by name.
    static std::vector<ExpShareFile> files();
    // Whether a share with exactly this `uri` is stored.
    static bool isFileUriExists(const std::string& uri);
    // Stores the share, replacing one with the same id.
    static void addFile(const ExpShareFile& file);
    // Removes the share's folder (thumbnail) and bookmark, then its row; the
    // local data goes even when no row with that id is stored.
    static void removeByUid(const std::string& uid);

    // The shares in a peer's answer to POST "/share/files", in its order and
    // with the peer's ids; none unless the status is 200, an empty list for
    // a body that is no JSON array.
    static std::optional<std::vector<ExpShareFile>> filesFromRemote(
        const ExpMarlquinHttpClientResult& result);
};
