#include "engine/legacytemporaries.h"

#include "core/store/taskdirfiledb.h"
#include "engine/filedownload.h"
#include "engine/folderdatabases.h"
#include "engine/mimetypes.h"
#include "engine/receiveplace.h"
#include "engine/temporaryname.h"
#include "platform/renamenoreplace.h"
#include "platform/uniquefd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What to do with the earlier version's temporary file of an item.
enum class Take { Over, Away };

// Renames the earlier version's temporary file of `item` to the run's own
// name for it, or deletes it: only a regular file, reached without a link,
// and only while the run goes on.
void take(const ReceiveRun& run, const DownloadItem& item, const std::string& legacyTag,
          Take what) {
    if (!run.isCurrent()) {
        return;
    }
    const platform::UniqueFd folder = openFolderOf(item.place);
    if (!folder.valid()) {
        return;
    }
    const std::string from = temporaryName(item.place.name(), legacyTag, item.place.nameLimit);
    struct stat info {};
    if (::fstatat(folder.get(), from.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
        return;
    }
    // One that cannot be renamed stays, and the download starts from 0.
    if (what == Take::Over) {
        platform::renameNoReplace(folder.get(), from, temporaryNameOf(run, item));
    } else {
        ::unlinkat(folder.get(), from.c_str(), 0);
    }
}

bool cameSomeWay(int32_t status, int64_t offset) {
    return status == TransferFileStatus::kDone || offset > 0;
}

void adoptPlainFiles(const ReceiveRun& run, const std::vector<TransferFile>& files,
                     const std::optional<std::string>& saveFolder) {
    std::set<std::string> savedAt;
    std::vector<DownloadItem> candidates;
    for (const TransferFile& file : files) {
        if (file.mime == kDirectoryMimeType) {
            continue;
        }
        std::optional<ReceivePlace> place = placeOfRecord(file, saveFolder);
        if (!place) {
            continue;
        }
        savedAt.insert(normalPath(place->path()));
        if (cameSomeWay(file.st.status, file.st.offset)) {
            candidates.push_back(DownloadItem{file.uid, "", file.total, file.st.offset, *place});
        }
    }
    for (const DownloadItem& item : candidates) {
        const std::string tag = legacyTemporaryTag(run.key.tid, item.fid);
        // A file of the task saved at that name is that file.
        if (savedAt.count(normalPath(temporaryPath(item.place, tag))) == 0) {
            take(run, item, tag, Take::Over);
        }
    }
}

// A temporary file of the folder that an entry which came some way could
// own, and what else points at it.
struct Claimed {
    std::string owner;        // the first such entry
    int claims = 0;           // every entry with that temporary name
    bool savedThere = false;  // an entry is saved at that name
};

void adoptFolderEntries(const ReceiveRun& run, const TransferFile& folder,
                        const std::optional<std::string>& saveFolder) {
    std::error_code ec;
    if (!fs::exists(taskDirFileDbPath(run.key.tid, TransferTaskDb::Direction::Receive, folder.uid),
                    ec)) {
        return;
    }
    const std::optional<ReceivePlace> folderPlace = placeOfRecord(folder, saveFolder);
    if (!folderPlace) {
        return;
    }
    const std::string tag = legacyTemporaryTag(run.key.tid, folder.uid);
    const std::shared_ptr<TaskDirFileDb> db = folderDatabase(run.key, folder.uid);
    // The files there that entries which came some way could own: few, as a
    // rule, while the folder may hold a million entries.
    std::map<std::string, Claimed> claimedFiles;
    db->forEachFile([&](const DirTaskEntry& entry) {
        const std::optional<ReceivePlace> place = folderEntryPlace(*folderPlace, entry.subpath);
        if (!place || !cameSomeWay(entry.status, entry.offset)) {
            return;
        }
        const std::string path = normalPath(temporaryPath(*place, tag));
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            claimedFiles.emplace(path, Claimed{entry.subpath});
        }
    });
    if (claimedFiles.empty() || !run.isCurrent()) {
        return;
    }
    db->forEachFile([&](const DirTaskEntry& entry) {
        const std::optional<ReceivePlace> place = folderEntryPlace(*folderPlace, entry.subpath);
        if (!place) {
            return;
        }
        if (const auto it = claimedFiles.find(normalPath(temporaryPath(*place, tag)));
            it != claimedFiles.end()) {
            ++it->second.claims;
        }
        if (const auto it = claimedFiles.find(normalPath(place->path()));
            it != claimedFiles.end()) {
            it->second.savedThere = true;
        }
    });
    for (const auto& [path, claimed] : claimedFiles) {
        const std::optional<ReceivePlace> place = folderEntryPlace(*folderPlace, claimed.owner);
        // A file of the task saved there is that file, whatever its name.
        if (!place || claimed.savedThere) {
            continue;
        }
        // Entries that shared one file left in it the bytes of whichever
        // wrote last: they are fetched again. The version that wrote it named
        // a file right after recording it done, so its done entries stay.
        take(run, DownloadItem{folder.uid, claimed.owner, 0, 0, *place}, tag,
             claimed.claims > 1 ? Take::Away : Take::Over);
    }
}

}  // namespace

void adoptLegacyTemporaries(const ReceiveRun& run, const std::vector<TransferFile>& files) {
    withSaveFolder(run.key, [&](const std::optional<std::string>& saveFolder) {
        adoptPlainFiles(run, files, saveFolder);
        for (const TransferFile& file : files) {
            if (file.mime == kDirectoryMimeType && run.isCurrent()) {
                adoptFolderEntries(run, file, saveFolder);
            }
        }
    });
}
