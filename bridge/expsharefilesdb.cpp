/*
 * Forwards to the process-wide ShareFilesDb, wrapping each stored ShareFile in an ExpShareFile,
 * and parses a peer's share list out of an HTTP result.
 */
#include "bridge/expsharefilesdb.h"

#include "core/json/jsonvalue.h"
#include "core/store/sharefilesdb.h"

bool ExpShareFilesDb::enabled() {
    return ShareFilesDb::enabled();
}

void ExpShareFilesDb::setEnable(bool enable) {
    ShareFilesDb::setEnable(enable);
}

std::optional<ExpShareFile> ExpShareFilesDb::fileByUid(const std::string& uid) {
    // When the lookup reports false, this local record is discarded and none is returned.
    ShareFile file;
    if (!ShareFilesDb::fileByUid(uid, file)) {
        return std::nullopt;
    }
    return ExpShareFile(std::move(file));
}

std::vector<ExpShareFile> ExpShareFilesDb::files() {
    std::vector<ShareFile> stored;
    ShareFilesDb::files(stored);
    std::vector<ExpShareFile> wrapped;
    wrapped.reserve(stored.size());
    // Records are moved out of the temporary vector one by one, keeping the database's order.
    for (ShareFile& file : stored) {
        wrapped.emplace_back(std::move(file));
    }
    return wrapped;
}

bool ExpShareFilesDb::isFileUriExists(const std::string& uri) {
    return ShareFilesDb::isFileUriExists(uri);
}

void ExpShareFilesDb::addFile(const ExpShareFile& file) {
    ShareFilesDb::addFile(file.p());
}

void ExpShareFilesDb::removeByUid(const std::string& uid) {
    // Local data is removed first and does not depend on the row, so it goes even for an id with
    // no stored row.
    ExpShareFile::removeLocalByUid(uid);
    ShareFilesDb::removeByUid(uid);
}

std::optional<std::vector<ExpShareFile>> ExpShareFilesDb::filesFromRemote(
    const ExpMarlquinHttpClientResult& result) {
    // Every non-200 status gives none, including -1 for a transport failure, which keeps it
    // distinct from an empty list.
    if (result.status() != 200) {
        return std::nullopt;
    }
    // str() stops at the first zero byte, so a body containing one is parsed only up to it.
    const JsonValue list = JsonValue::parse(result.str());
    std::vector<ExpShareFile> files;
    if (!list.isArray()) {
        return files;
    }
    for (int32_t i = 0; i < list.length(); ++i) {
        ShareFile file;
        // No element is skipped: each one yields a ShareFile with whatever fromJson reads from it,
        // keeping the peer's uid.
        file.fromJson(list.at(i));
        files.emplace_back(std::move(file));
    }
    return files;
}
