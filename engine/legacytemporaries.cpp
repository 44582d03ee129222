#include "engine/legacytemporaries.h"

#include "core/store/taskdirfiledb.h"
#include "engine/filedownload.h"
#include "engine/folderdatabases.h"
#include "engine/mimetypes.h"
#include "engine/receiveplace.h"
#include "engine/taskstore.h"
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

bool cameSomeWay(int32_t status, int64_t offset) {
    return status == TransferFileStatus::kDone || offset > 0;
}

// What this device recorded of a file or entry: whether it is done, and the
// bytes committed (all of them once done).
struct Recorded {
    int32_t status = TransferFileStatus::kRunning;
    int64_t offset = 0;

    // Whether a file of `size` bytes can hold what was recorded: a sender
    // can name a file like an earlier version's temporary file, and its size
    // is all this device can tell it by.
    bool fits(int64_t size) const { return cameSomeWay(status, offset) && size == offset; }
};

// The earlier version's temporary file of `item`, a regular file reached
// without a link: its folder, its name and its size; none when there is none.
struct LegacyFile {
    platform::UniqueFd folder;
    std::string name;
    int64_t size = 0;
};

std::optional<LegacyFile> legacyFileOf(const DownloadItem& item, const std::string& legacyTag) {
    LegacyFile found{openFolderOf(item.place),
                     temporaryName(item.place.name(), legacyTag, item.place.nameLimit)};
    struct stat info {};
    if (!found.folder.valid() ||
        ::fstatat(found.folder.get(), found.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    found.size = info.st_size;
    return found;
}

// Renames the earlier version's temporary file of `item` to the run's own
// name for it, when it can hold what was recorded of the item; only while
// the run goes on. A file that cannot be renamed stays, and the download
// starts from 0.
void takeOver(const ReceiveRun& run, const DownloadItem& item, const std::string& legacyTag,
              const Recorded& recorded) {
    if (!run.isCurrent()) {
        return;
    }
    if (const std::optional<LegacyFile> file = legacyFileOf(item, legacyTag);
        file && recorded.fits(file->size)) {
        platform::renameNoReplace(file->folder.get(), file->name, temporaryNameOf(run, item));
    }
}

// Deletes the earlier version's temporary file of `item`, while the run goes on.
void takeAway(const ReceiveRun& run, const DownloadItem& item, const std::string& legacyTag) {
    if (!run.isCurrent()) {
        return;
    }
    if (const std::optional<LegacyFile> file = legacyFileOf(item, legacyTag)) {
        ::unlinkat(file->folder.get(), file->name.c_str(), 0);
    }
}

void adoptPlainFiles(const ReceiveRun& run, const std::vector<TransferFile>& files,
                     const std::optional<std::string>& saveFolder) {
    std::set<std::string> savedAt;
    std::vector<std::pair<DownloadItem, Recorded>> candidates;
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
            candidates.emplace_back(DownloadItem{file.uid, "", file.total, file.st.offset, *place},
                                    Recorded{file.st.status, file.st.offset});
        }
    }
    for (const auto& [item, recorded] : candidates) {
        const std::string tag = legacyTemporaryTag(run.key.tid, item.fid);
        // A file of the task saved at that name is that file. One that does
        // not fit what was recorded is left alone: a file recorded done was
        // named, and one that was not done starts from 0.
        if (savedAt.count(normalPath(temporaryPath(item.place, tag))) == 0) {
            takeOver(run, item, tag, recorded);
        }
    }
}

// A temporary file of the folder that entries could own, and what else
// points at it.
struct Claimed {
    // Every entry with that temporary name, with what was recorded of it.
    std::map<std::string, Recorded> claimants;
    bool savedThere = false;  // an entry is saved at that name
};

// A folder recorded done whose entries are to be fetched again is
// unfinished once more, in the task's store and in the table, so that the
// run's dispatch fetches them. Also when a run before this one was ended
// between the two records.
void reopenIfEntriesPending(const ReceiveRun& run, const TransferFile& folder, TaskDirFileDb& db) {
    if (folder.st.status != TransferFileStatus::kDone) {
        return;
    }
    const TaskDirFileDb::Context context = db.readContext();
    if (context.done && context.failed == 0) {
        return;
    }
    const TransferFileStatus st = context.toFileStatus();
    taskStoreOf(run.key).saveFileStatus(run.key.tid, folder.uid, st);
    reopenFinishedFile(run, folder.uid, st);
}

// The folder's entries of the run's task. False when something was left to
// a later run: a database that could not be read or written.
bool adoptFolderEntries(const ReceiveRun& run, const TransferFile& folder,
                        const std::optional<std::string>& saveFolder) {
    std::error_code ec;
    if (!fs::exists(taskDirFileDbPath(run.key.tid, TransferTaskDb::Direction::Receive, folder.uid),
                    ec)) {
        return true;
    }
    const std::optional<ReceivePlace> folderPlace = placeOfRecord(folder, saveFolder);
    if (!folderPlace) {
        return true;
    }
    const std::string tag = legacyTemporaryTag(run.key.tid, folder.uid);
    const std::shared_ptr<TaskDirFileDb> db = folderDatabase(run.key, folder.uid);
    // The files there: few, as a rule, while the folder may hold a million
    // entries. Every entry is looked at, not only those that came some way:
    // a run ended between recording entries to be fetched again and
    // deleting the file they shared leaves it to the next run to find.
    std::map<std::string, Claimed> claimedFiles;
    const bool listed = db->forEachFile([&](const DirTaskEntry& entry) {
        const std::optional<ReceivePlace> place = folderEntryPlace(*folderPlace, entry.subpath);
        if (!place) {
            return;
        }
        const std::string path = normalPath(temporaryPath(*place, tag));
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            claimedFiles.emplace(path, Claimed{});
        }
    });
    if (!listed || !run.isCurrent()) {
        return false;
    }
    const auto countClaims = [&](const DirTaskEntry& entry) {
        const std::optional<ReceivePlace> place = folderEntryPlace(*folderPlace, entry.subpath);
        if (!place) {
            return;
        }
        if (const auto it = claimedFiles.find(normalPath(temporaryPath(*place, tag)));
            it != claimedFiles.end()) {
            it->second.claimants.emplace(entry.subpath, Recorded{entry.status, entry.offset});
        }
        if (const auto it = claimedFiles.find(normalPath(place->path()));
            it != claimedFiles.end()) {
            it->second.savedThere = true;
        }
    };
    if (!claimedFiles.empty() && !db->forEachFile(countClaims)) {
        return false;
    }
    bool complete = true;
    std::vector<DownloadItem> shared;
    for (const auto& [path, claimed] : claimedFiles) {
        // A file of the task saved there is that file, whatever its name.
        if (claimed.savedThere || claimed.claimants.empty()) {
            continue;
        }
        const auto& [owner, recorded] = *claimed.claimants.begin();
        const std::optional<ReceivePlace> place = folderEntryPlace(*folderPlace, owner);
        if (!place) {
            continue;
        }
        const DownloadItem item{folder.uid, owner, 0, 0, *place};
        if (claimed.claimants.size() == 1) {
            takeOver(run, item, tag, recorded);
            continue;
        }
        // Entries that shared one file left in it the bytes of whichever
        // wrote last, also of one recorded done but not yet named: none of
        // them can be told its own, so all are fetched again, recorded so
        // before the file goes (and not at all once the run has ended).
        bool recordedAll = true;
        for (const auto& [subpath, claimant] : claimed.claimants) {
            if (cameSomeWay(claimant.status, claimant.offset)) {
                recordedAll = run.isCurrent() &&
                              db->setEntryStatus(subpath, TransferFileStatus::kRunning, 0, "") &&
                              recordedAll;
            }
        }
        if (recordedAll) {
            shared.push_back(item);
        }
        complete = complete && recordedAll;
    }
    if (!run.isCurrent()) {
        return false;
    }
    reopenIfEntriesPending(run, folder, *db);
    for (const DownloadItem& item : shared) {
        takeAway(run, item, tag);
    }
    return complete;
}

}  // namespace

bool adoptLegacyTemporaries(const ReceiveRun& run, const std::vector<TransferFile>& files) {
    bool complete = true;
    withSaveFolder(run.key, [&](const std::optional<std::string>& saveFolder) {
        adoptPlainFiles(run, files, saveFolder);
        for (const TransferFile& file : files) {
            if (file.mime == kDirectoryMimeType && run.isCurrent()) {
                complete = adoptFolderEntries(run, file, saveFolder) && complete;
            }
        }
    });
    return complete && run.isCurrent();
}
