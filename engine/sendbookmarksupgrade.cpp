/*
 * Runs once per data directory: each real folder under `urls` whose name ends in "_send" has its
 * regular bookmark files rewritten with their places canonicalized. An empty marker file is
 * written after the walk, and its presence makes later calls return at once.
 */
#include "engine/sendbookmarksupgrade.h"

#include "core/records/appdatadir.h"
#include "platform/atomicfile.h"
#include "platform/datadirs.h"

#include <sys/stat.h>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Present once every send bookmark holds a resolved place.
constexpr const char* kMarkerName = "resolved_send_places";
constexpr const char* kSendSuffix = "_send";
constexpr mode_t kPrivateDirMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

bool isSendFolder(const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    // A name of just "_send" is skipped: at least one character must come before the
    // five-character suffix.
    return entry.is_directory() && !entry.is_symlink() && name.size() > 5 &&
           name.compare(name.size() - 5, 5, kSendSuffix) == 0;
}

void resolveBookmark(const fs::path& file) {
    std::string place;
    // Only a non-empty absolute place is resolved; an unreadable file or a relative place stays as
    // it is.
    if (!platform::readWholeFile(file.string(), place) || place.empty() || place[0] != '/') {
        return;
    }
    std::error_code ec;
    const fs::path resolved = fs::canonical(place, ec);
    // A place that fails to resolve, or is already canonical, is not rewritten, so only bookmarks
    // that a link or dot component changed are written.
    if (ec || resolved.string() == place) {
        return;
    }
    platform::writeFileAtomically(file.string(), resolved.string(), kPrivateFileMode);
}

}  // namespace

void upgradeSendBookmarks() {
    const fs::path urls = fs::path(appDataDir()) / "urls";
    const fs::path marker = urls / kMarkerName;
    std::error_code ec;
    if (fs::exists(marker, ec)) {
        return;
    }
    for (const fs::directory_entry& folder : fs::directory_iterator(urls, ec)) {
        if (!isSendFolder(folder)) {
            continue;
        }
        std::error_code inner;
        for (const fs::directory_entry& file : fs::directory_iterator(folder.path(), inner)) {
            if (file.is_regular_file() && !file.is_symlink()) {
                resolveBookmark(file.path());
            }
        }
    }
    platform::ensureDirectory(urls.string(), kPrivateDirMode);
    // Written only after the walk, so the marker appears once the rewrites were tried.
    platform::writeFileAtomically(marker.string(), "", kPrivateFileMode);
}
