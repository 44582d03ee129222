#include "engine/legacytemporaries.h"

#include "core/store/taskdirfiledb.h"
#include "engine/filedownload.h"
#include "engine/folderdatabases.h"
#include "engine/mimetypes.h"
#include "engine/receiveplace.h"
#include "engine/taskstore.h"
#include "engine/temporaryname.h"
#include "platform/beneath.h"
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

std::string normalPath(const std::string& path) {
    return fs::path(path).lexically_normal().string();
}

// The folder that holds the file at `place`, opened without following a
// link below the save folder and without making anything.
platform::UniqueFd openFolderOf(const ReceivePlace& place) {
    const platform::UniqueFd saveFolder(
        ::open(place.saveFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!saveFolder.valid()) {
        return platform::UniqueFd();
    }
    std::string relative;
    for (size_t i = 0; i + 1 < place.below.size(); ++i) {
        relative += (relative.empty() ? "" : "/") + place.below[i];
    }
    return platform::openBeneath(saveFolder.get(), relative.empty() ? "." : relative,
                                 O_PATH | O_DIRECTORY, platform::Links::Refused);
}

// Renames the earlier version's temporary file of `item` to the run's own
// name for it: only a regular file, and only where nothing is at that name.
void adopt(const ReceiveRun& run, const DownloadItem& item, const std::string& legacyTag) {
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
    platform::renameNoReplace(folder.get(), from, temporaryNameOf(run, item));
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
            adopt(run, item, tag);
        }
    }
}

// A temporary file of the folder that entries which came some way could
// own, and what else points at it.
struct Claimed {
    std::vector<DirTaskEntry> owners;  // the entries that came some way
    int claims = 0;                    // every entry with that temporary name
    bool savedThere = false;           // an entry is saved at that name
};

// A file that several entries shared may hold the bytes of any of them: it
// goes, and those of them recorded done are fetched again rather than given
// bytes that may not be theirs. True when one of them was done.
bool dropShared(const std::string& path, const Claimed& claimed, TaskDirFileDb& db) {
    bool reopened = false;
    for (const DirTaskEntry& owner : claimed.owners) {
        if (owner.status == TransferFileStatus::kDone &&
            db.setEntryStatus(owner.subpath, TransferFileStatus::kRunning, 0, "")) {
            reopened = true;
        }
    }
    ::unlink(path.c_str());
    return reopened;
}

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
            claimedFiles[path].owners.push_back(entry);
        }
    });
    if (claimedFiles.empty()) {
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
    bool reopened = false;
    for (const auto& [path, claimed] : claimedFiles) {
        // A file of the task saved there is that file, whatever its name.
        if (claimed.savedThere) {
            continue;
        }
        if (claimed.claims > 1) {
            reopened = dropShared(path, claimed, *db) || reopened;
            continue;
        }
        const DirTaskEntry& owner = claimed.owners.front();
        if (const std::optional<ReceivePlace> place =
                folderEntryPlace(*folderPlace, owner.subpath)) {
            adopt(run, DownloadItem{folder.uid, owner.subpath, 0, 0, *place}, tag);
        }
    }
    // A folder held done would not be dispatched at all.
    if (reopened && folder.st.status == TransferFileStatus::kDone) {
        const TransferFileStatus st = db->readContext().toFileStatus();
        taskStoreOf(run.key).saveFileStatus(run.key.tid, folder.uid, st);
        reopenFinishedFile(run, folder.uid, st);
    }
}

}  // namespace

void adoptLegacyTemporaries(const ReceiveRun& run, const std::vector<TransferFile>& files) {
    withSaveFolder(run.key, [&](const std::optional<std::string>& saveFolder) {
        adoptPlainFiles(run, files, saveFolder);
        for (const TransferFile& file : files) {
            if (file.mime == kDirectoryMimeType) {
                adoptFolderEntries(run, file, saveFolder);
            }
        }
    });
}
