#include "engine/folderdownload.h"

#include "core/json/jsonvalue.h"
#include "core/util/pathutil.h"
#include "core/util/safejoin.h"
#include "core/util/stringutil.h"
#include "engine/downloadslots.h"
#include "engine/engineglobals.h"
#include "engine/filedownload.h"
#include "engine/folderdatabases.h"
#include "engine/foldernaming.h"
#include "engine/taskstore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <chrono>
#include <functional>

namespace {

int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TransferFileStatus failed(bool remote, std::string error, int64_t offset = 0) {
    TransferFileStatus st;
    st.status = TransferFileStatus::kFailed;
    st.remote = remote;
    st.error = std::move(error);
    st.offset = offset;
    return st;
}

TransferFileStatus finished(int64_t offset) {
    TransferFileStatus st;
    st.status = TransferFileStatus::kDone;
    st.offset = offset;
    return st;
}

// The commit rule: the folder's status goes out when it is complete, when it
// has failed, or when the last report is old enough. `context` was read just
// now. A completion waits for the entries still being named (see
// FolderNaming) and is then reported as the folder stands.
void commitWhenDue(FolderShared& folder, const ReceiveRun& run, const std::string& folderId,
                   const TaskDirFileDb::Context& context) {
    if (!run.isCurrent()) {
        return;
    }
    if (context.done && context.failed == 0 && folder.naming.waitWhileNaming()) {
        commitWhenDue(folder, run, folderId, folder.db.readContext());
        return;
    }
    const int64_t now = nowSeconds();
    if (context.done || context.failed != 0 || now - context.dt >= kFolderReportIntervalSeconds) {
        commitIfCurrent(run, folderId, context.toFileStatus());
        folder.db.setDt(now);
    }
}

// Records an entry's status in the folder's database and commits the
// folder's status when it is due. A run that has ended records only a
// finished entry (it is on disk) and commits nothing.
void commitDirProgress(FolderShared& folder, const std::string& subpath, const ReceiveRun& run,
                       const std::string& folderId, const TransferFileStatus& entryStatus) {
    TaskDirFileDb& db = folder.db;
    if (!run.isCurrent()) {
        if (entryStatus.status == TransferFileStatus::kDone) {
            db.setEntryStatus(subpath, TransferFileStatus::kDone, entryStatus.offset, "");
        }
        return;
    }
    TaskDirFileDb::Context context;
    if (!db.setEntryStatus(subpath, entryStatus.status, entryStatus.offset, entryStatus.error,
                           &context)) {
        commitFolderDbFailure(db, run, folderId);
        return;
    }
    commitWhenDue(folder, run, folderId, context);
}

// Gives an entry recorded done (`done`) its name; the caller has begun its
// naming. A move that fails records the entry failed, also when the run has
// ended meanwhile, so that the next start fetches it again. Reports the
// folder as the entry's last write left it (`context`), or as it stands
// after the move when there is none.
void nameRecordedEntry(FolderShared& folder, const ReceiveRun& run, const std::string& folderId,
                       const DownloadItem& item, const TransferFileStatus& done,
                       std::optional<TaskDirFileDb::Context> context, MissingTemporary missing) {
    const TransferFileStatus named = nameFinishedDownload(run, item, done, nullptr, missing);
    bool recorded = true;
    if (named.status != TransferFileStatus::kDone) {
        context.emplace();
        recorded = folder.db.setEntryStatus(item.subpath, named.status, named.offset, named.error,
                                            &*context);
    }
    folder.naming.end();
    if (!recorded) {
        commitFolderDbFailure(folder.db, run, folderId);
    } else if (run.isCurrent()) {
        commitWhenDue(folder, run, folderId, context ? *context : folder.db.readContext());
    }
}

// A level that could not be listed: a sub-folder's own entry fails (the top
// level has none), and the folder is committed as failed with the reason.
void commitListingFailure(TaskDirFileDb& db, const ReceiveRun& run, const std::string& folderId,
                          const std::string& subpath, TransferFileStatus listed) {
    listed.offset = db.readContext().finished;
    db.setEntryStatus(subpath, listed.status, std::nullopt, listed.error);
    listed.desc.clear();
    commitIfCurrent(run, folderId, listed);
}

// The common start of the folder's jobs: nothing for an ended run or for a
// folder that failed (it lists and pulls nothing more until it is started
// again, and its pending entries wait for that start); otherwise the job
// runs with the folder's database, which names the job's subpath as the
// latest started, and the place of the job's subpath (none when the save
// path is unusable). A run without its task's key fails the folder instead.
void runFolderJob(
    const ReceiveRun& run, const TransferFile& folder, const std::string& subpath,
    const std::function<void(FolderShared&, const std::optional<ReceivePlace>&)>& job) {
    if (!run.isCurrent()) {
        return;
    }
    withSaveFolder(run.key, [&](const std::optional<std::string>& saveFolder) {
        const std::shared_ptr<FolderShared> shared = folderShared(run.key, folder.uid);
        if (shared->db.beginJob(subpath).failed != 0) {
            return;
        }
        if (run.temporaryKey.empty()) {
            // Without its task's key no file of the run is written or named.
            TransferFileStatus st = shared->db.readContext().toFileStatus();
            st.status = TransferFileStatus::kFailed;
            st.error = run.noPeerError;
            commitIfCurrent(run, folder.uid, st);
            return;
        }
        const std::optional<std::string> target = localSavePath(folder.save_path);
        job(*shared, target ? folderEntryPlace(saveFolder, *target, subpath) : std::nullopt);
    });
}

}  // namespace

void listFolderLevel(MarlquinHttpClient& client, const ReceiveRun& run, const TransferFile& folder,
                     const std::string& subpath) {
    const auto job = [&](FolderShared& shared, const std::optional<ReceivePlace>& place) {
        TaskDirFileDb& db = shared.db;
        TransferFileStatus listed;
        std::vector<DirTaskEntry> entries;
        if (!place) {
            listed = failed(false, kInvalidSavePathError);
        } else {
            // A folder that cannot be made fails its entries when they are written.
            makeFoldersOf(*place, Upto::Place);
            listed = fetchRemoteDirListing(client, run, folder, subpath, entries);
        }
        // A stopped run's aborted listing is no failure of the folder.
        if (!run.isCurrent()) {
            return;
        }
        if (listed.status <= 0) {
            commitListingFailure(db, run, folder.uid, subpath, listed);
            return;
        }
        // Recorded pending, the entries are started from the database as
        // workers free up (receivedispatch.h).
        if (!db.addEntries(entries, kMaxFolderEntries) ||
            !db.setEntryStatus(subpath, TransferFileStatus::kDone, std::nullopt, "")) {
            commitFolderDbFailure(db, run, folder.uid);
            return;
        }
        commitWhenDue(shared, run, folder.uid, db.readContext());
    };
    runFolderJob(run, folder, subpath, job);
}

void downloadFolderEntry(MarlquinHttpClient& client, const ReceiveRun& run,
                         const TransferFile& folder, const DirTaskEntry& entry) {
    const std::string& subpath = entry.subpath;
    const auto job = [&](FolderShared& shared, const std::optional<ReceivePlace>& place) {
        TaskDirFileDb& db = shared.db;
        if (!place) {
            commitDirProgress(shared, subpath, run, folder.uid,
                              failed(false, kInvalidSavePathError, entry.offset));
            return;
        }
        DownloadItem item{folder.uid, subpath, entry.total, entry.offset, *place};
        const std::optional<DownloadSlot> slot = claimDownloadSlot(
            temporaryPath(run, item), [&] { return client.isCancelled() || !run.isCurrent(); });
        if (!slot) {
            return;
        }
        // Read again under the slot: a run that just ended may have finished
        // the entry, or taken it further than the offset it was started with.
        DirTaskEntry stored;
        if (db.readEntry(subpath, stored) == 1) {
            if (stored.status == TransferFileStatus::kDone) {
                // Recorded done; a device stopped before the move left the
                // bytes under the temporary name.
                shared.naming.begin();
                nameRecordedEntry(shared, run, folder.uid, item, finished(stored.offset),
                                  std::nullopt, MissingTemporary::WasNamedBefore);
                return;
            }
            item.startOffset = stored.offset;
        }
        // Files inside a folder get no thumbnail.
        const TransferFileStatus st =
            downloadToFile(client, run, item, [&](const TransferFileStatus& progress) {
                commitDirProgress(shared, subpath, run, folder.uid, progress);
            });
        if (st.status != TransferFileStatus::kDone) {
            commitDirProgress(shared, subpath, run, folder.uid, st);
            return;
        }
        // Recorded before the move, so a device stopped in between finds
        // the entry done and only moves it (above).
        shared.naming.begin();
        TaskDirFileDb::Context context;
        if (!db.setEntryStatus(subpath, TransferFileStatus::kDone, st.offset, "", &context)) {
            shared.naming.end();
            commitFolderDbFailure(db, run, folder.uid);
            return;
        }
        nameRecordedEntry(shared, run, folder.uid, item, st, context, MissingTemporary::Fails);
    };
    runFolderJob(run, folder, subpath, job);
}

namespace {

// The leftovers of a device stopped between recording entries done and
// moving them: the done file entries whose temporary file is still there.
std::vector<DownloadItem> recordedUnnamedEntries(TaskDirFileDb& db, const ReceiveRun& run,
                                                 const TransferFile& folder,
                                                 const std::optional<std::string>& saveFolder) {
    std::vector<DownloadItem> leftovers;
    const std::optional<ReceivePlace> folderPlace = placeOfRecord(folder, saveFolder);
    if (!folderPlace) {
        return leftovers;
    }
    // Entries come in the order of their paths: those of one folder one
    // after another, which is opened once for them.
    std::string openedPath;
    platform::UniqueFd opened;
    // A list that cannot be read names nothing: the entries keep their bytes.
    db.forEachFinishedFile([&](const DirTaskEntry& entry) {
        std::optional<ReceivePlace> place = folderEntryPlace(*folderPlace, entry.subpath);
        if (!place) {
            return;
        }
        DownloadItem item{folder.uid, entry.subpath, entry.total, entry.offset, std::move(*place)};
        // Looked for in its folder, as it was written: the whole temporary
        // path may be too long for the system.
        if (std::string folderPath = item.place.folderPath(); folderPath != openedPath) {
            opened = openFolderOf(item.place);
            openedPath = std::move(folderPath);
        }
        struct stat info {};
        if (opened.valid() && ::fstatat(opened.get(), temporaryNameOf(run, item).c_str(), &info,
                                        AT_SYMLINK_NOFOLLOW) == 0) {
            leftovers.push_back(std::move(item));
        }
    });
    return leftovers;
}

}  // namespace

void nameRecordedEntries(MarlquinHttpClient& client, const ReceiveRun& run,
                         const TransferFile& folder) {
    withSaveFolder(run.key, [&](const std::optional<std::string>& saveFolder) {
        const std::shared_ptr<TaskDirFileDb> db = folderDatabase(run.key, folder.uid);
        bool anyFailed = false;
        for (const DownloadItem& item : recordedUnnamedEntries(*db, run, folder, saveFolder)) {
            const std::optional<DownloadSlot> slot = claimDownloadSlot(
                temporaryPath(run, item), [&] { return client.isCancelled() || !run.isCurrent(); });
            if (!slot) {
                return;
            }
            const TransferFileStatus named = nameFinishedDownload(
                run, item, finished(item.startOffset), nullptr, MissingTemporary::WasNamedBefore);
            // Failed, the entry is fetched again by this run's dispatch.
            if (named.status != TransferFileStatus::kDone &&
                db->setEntryStatus(item.subpath, named.status, named.offset, named.error)) {
                anyFailed = true;
            }
        }
        // A folder held done would not be dispatched at all, by this start or,
        // should the device stop first, by the next.
        if (anyFailed && folder.st.status == TransferFileStatus::kDone) {
            const TransferFileStatus st = db->readContext().toFileStatus();
            taskStoreOf(run.key).saveFileStatus(run.key.tid, folder.uid, st);
            reopenFinishedFile(run, folder.uid, st);
        }
    });
}

bool isAcceptableEntryName(const std::string& name) {
    return pathutil::isPlainName(name) && name.find('\\') == std::string::npos;
}

TransferFileStatus fetchRemoteDirListing(MarlquinHttpClient& client, const ReceiveRun& run,
                                         const TransferFile& folder, const std::string& subpath,
                                         std::vector<DirTaskEntry>& entries) {
    TransferFileStatus st;
    const HttpResult result = readFileChecked(client, run, folder.uid, subpath, 0, st);
    if (result.status != 200) {
        return st;
    }
    const JsonValue listing = JsonValue::parse(result.data);
    if (!listing.isArray()) {
        return failed(true, kInvalidListingError);
    }
    if (listing.length() > kMaxListingEntries) {
        return failed(true, stringFormat("A level of the folder lists more than %d entries.",
                                         kMaxListingEntries));
    }
    const size_t depth =
        pathutil::splitRelative(subpath).value_or(std::vector<std::string>{}).size();
    if (listing.length() > 0 && depth + 1 > kMaxFolderDepth) {
        return failed(
            true, stringFormat("The folder is nested more than %zu levels deep.", kMaxFolderDepth));
    }
    std::vector<DirTaskEntry> read;
    for (int32_t i = 0; i < listing.length(); ++i) {
        const JsonValue item = listing.at(i);
        const std::string name = item.get("subpath").toString();
        // Names are joined to the save folder: one that is not a plain file
        // name could write anywhere, so the whole listing is refused.
        if (!isAcceptableEntryName(name)) {
            return failed(true, stringFormat("Invalid file name in the folder listing: %s",
                                             pathutil::encodeFileNameWin(name).c_str()));
        }
        DirTaskEntry entry;
        entry.subpath = subpath.empty() ? name : subpath + "/" + name;
        entry.isdir = item.get("isdir").toBool();
        entry.total = item.get("total").toInt64();
        read.push_back(std::move(entry));
    }
    entries = std::move(read);
    st.status = TransferFileStatus::kDone;
    return st;
}

void commitFolderDbFailure(TaskDirFileDb& db, const ReceiveRun& run, const std::string& folderId) {
    const std::string error = db.lastError();
    TransferFileStatus st = db.readContext().toFileStatus();
    st.status = TransferFileStatus::kFailed;
    st.error = error;
    commitIfCurrent(run, folderId, st);
}
