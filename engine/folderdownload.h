#pragma once

#include "core/client/marlquinhttpclient.h"
#include "core/records/transferfile.h"
#include "core/store/dirtaskentry.h"
#include "core/store/taskdirfiledb.h"
#include "engine/receiverun.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Downloading a folder of a received task: one level at a time, each listed
// entry recorded in the folder's database, sub-folders listed in turn and
// files pulled like plain files. Towards the committer and the sender the
// folder stays one file whose status comes from the database's counters.

inline constexpr const char* kInvalidListingError = "Invalid inode/directory files.";
// The least time between two progress reports of one folder.
inline constexpr int64_t kFolderReportIntervalSeconds = 3;
// How deep the entries of a received folder may lie: past it a sender
// could list folders in folders for ever.
inline constexpr size_t kMaxFolderDepth = 64;
// The most entries one listing may name: bounds what one answer makes this
// device hold and start.
inline constexpr int32_t kMaxListingEntries = 100000;
// The most entries one received folder may hold: bounds its database and
// the jobs its listings start.
inline constexpr int64_t kMaxFolderEntries = 1000000;

// Whether a name from a sender's listing can be used as one path component
// below the save folder: not empty, not "." or "..", no "/", "\" or NUL.
bool isAcceptableEntryName(const std::string& name);

// The jobs of a folder of the run (on pool workers, see receivedispatch.h).
// Lists one level of the folder (the empty subpath: its top level) and
// records its entries pending in the folder's database.
void listFolderLevel(MarlquinHttpClient& client, const ReceiveRun& run, const TransferFile& folder,
                     const std::string& subpath);
// Downloads one file entry of the folder: from the entry's offset, to the
// size its listing announced.
void downloadFolderEntry(MarlquinHttpClient& client, const ReceiveRun& run,
                         const TransferFile& folder, const DirTaskEntry& entry);

// Finishes what a device stopped between recording entries of the folder
// done and moving them left: each done file entry whose temporary file is
// still there gets its name. A move that fails records the entry failed (and
// makes a folder the table holds done unfinished again), so the dispatch
// that follows fetches it again.
void nameRecordedEntries(MarlquinHttpClient& client, const ReceiveRun& run,
                         const TransferFile& folder);

// Fetches the listing of one level: status 1 with `entries` (their subpaths
// below the folder), or a failure (remote true) with its reason. A listing
// that is not a JSON array, that names an entry that cannot be used as a
// file name here, that has more than kMaxListingEntries entries or whose
// entries would lie deeper than kMaxFolderDepth is refused as a whole.
TransferFileStatus fetchRemoteDirListing(MarlquinHttpClient& client, const ReceiveRun& run,
                                         const TransferFile& folder, const std::string& subpath,
                                         std::vector<DirTaskEntry>& entries);

// Commits the folder as failed with the database's last error text.
void commitFolderDbFailure(TaskDirFileDb& db, const ReceiveRun& run, const std::string& folderId);
