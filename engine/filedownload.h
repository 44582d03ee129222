#pragma once

#include "core/client/marlquinhttpclient.h"
#include "core/records/transferfile.h"
#include "engine/receiveplace.h"
#include "engine/receiverun.h"
#include "engine/taskkey.h"
#include "engine/temporaryname.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// Downloading the files of a received task: chunk by chunk from an offset
// into a temporary file of the transfer's own next to the target, each chunk
// written as it arrives and its offset committed, and the finished file, once
// it holds exactly the bytes its sender announced, recorded done and then
// moved to its target.

inline constexpr const char* kNoPeerError =
    "Connection failed, please connect the device manually.";
inline constexpr const char* kPeerKeyChangedError =
    "The other device now presents another key than when this transfer began. The transfer "
    "has to be sent again.";
inline constexpr const char* kFileGoneError =
    "The file does not exist. The other device may have deleted the task.";
inline constexpr const char* kInvalidSavePathError = "Invalid save path.";
// printf formats of the failures of a sender that breaks its own announcement.
inline constexpr const char* kTooManyBytesError =
    "The other device sent more than the %lld bytes it announced.";
inline constexpr const char* kEndedEarlyError =
    "The file ended after %lld of the %lld bytes announced.";
inline constexpr const char* kNoDataError = "The other device sent no data for this file.";

// Empty answers without the end mark in a row after which a file fails: the
// sender's own read never answers so, and each one is a request for nothing.
inline constexpr int kMaxEmptyAnswers = 3;

// Told the status after each chunk that is not the last.
using DownloadProgressFn = std::function<void(const TransferFileStatus&)>;
// Told the final status and the path the file was saved at (the target, or
// "name (n).ext" next to it when the target was taken).
using DownloadSavedFn =
    std::function<void(const TransferFileStatus&, const std::string& savedAs, int number)>;

// Runs `fn` with the save folder of the task (the path of its bookmark,
// none when there is none or it names no absolute path). This platform has
// no access grants to hold, so the folder is only handed over; the paths
// come from the file records, and every write stays below the folder.
void withSaveFolder(const TaskKey& key,
                    const std::function<void(const std::optional<std::string>& folder)>& fn);

// The local path of a received record's `save_path` (a plain absolute path
// or a file URL); none when it is empty or names no absolute path.
std::optional<std::string> localSavePath(const std::string& savePath);
// The place of a received file or folder (its record's `save_path`) below
// the task's save folder; none when its save path is unusable.
std::optional<ReceivePlace> placeOfRecord(const TransferFile& file,
                                          const std::optional<std::string>& saveFolder);

// One POST "/file/read" to the run's sender. A 200 answer comes back as it
// is; with `sink` its body goes there instead of into the result. Any other
// outcome sets `st` to failed (status -1) with the reason: the file gone at
// the sender (403, 404) or the sender's error text, both marked remote (the
// other device answered so); no sender found, or the client's "CURL: " text
// of a transfer that failed, both local.
HttpResult readFileChecked(MarlquinHttpClient& client, const ReceiveRun& run,
                           const std::string& fid, const std::string& subpath, int64_t offset,
                           TransferFileStatus& st, const CURLHelper2::BodyWriter* sink = nullptr);

// One file to download: which file of the run it is (a task's own file
// with an empty `subpath`, or an entry of a folder), the size its sender
// announced, where it goes and the offset it resumes from.
struct DownloadItem {
    std::string fid;
    std::string subpath;
    int64_t announcedSize = 0;
    int64_t startOffset = 0;
    ReceivePlace place;
};

// The temporary file of the item, next to its target (see temporaryname.h):
// its name and its path.
std::string temporaryNameOf(const ReceiveRun& run, const DownloadItem& item);
std::string temporaryPath(const ReceiveRun& run, const DownloadItem& item);
// The path of the temporary file tagged `tag` of a file saved at `place`.
std::string temporaryPath(const ReceivePlace& place, const std::string& tag);

// Downloads one file. It resumes only the temporary file it made itself:
// the one its name leads to, holding at least the offset it resumes from
// (which lies within the announced size); bytes past that offset, from an
// earlier attempt, are cut off. Otherwise it starts from 0 in a new file,
// and an earlier attempt's file at that name goes first, so a fresh download
// never writes into a file that was there. Before each request, and before
// each block it writes, it checks that the run goes on: a run that has ended
// (stopped, deleted or complete) writes nothing more to a file that a later
// run may resume. The file is done only when
// the end mark comes with exactly the announced bytes: more bytes, an early
// end mark or repeated empty answers fail it. After each chunk it checks that
// the file it writes still stands under its temporary name: one removed
// meanwhile (with its folder or alone, or replaced by something else) fails
// the download with "Failed to write file. " and the system's text for a
// missing file, instead of fetching the rest into nowhere. Every folder on
// the way, and the file, is opened without following a link below the save
// folder.
// Returns the final status: done, or failed with the reason. A done file
// keeps its temporary name: the caller records it done first and then gives
// it its name (nameFinishedDownload), so a device stopped between the two
// steps finds the file done with its bytes still in the temporary file, and
// neither fetches it again nor loses it. The caller holds the download slot
// of the temporary file.
TransferFileStatus downloadToFile(MarlquinHttpClient& client, const ReceiveRun& run,
                                  const DownloadItem& item, const DownloadProgressFn& onProgress);

// What a missing temporary file means to nameFinishedDownload.
enum class MissingTemporary {
    // The download has just ended: the file went away before it got its
    // name, and the naming fails.
    Fails,
    // Recorded done by an earlier run: that run moved it and was stopped
    // before it could tell, or the user has since moved or deleted the named
    // file. Either way it is not fetched again.
    WasNamedBefore,
};

// Gives a download recorded done its name: moves its temporary file to the
// item's target, never replacing what is there (see moveToFreeName), and
// tells `onSaved` where it went. Returns `done`, or failed with
// "File rename failed. file: %s. %s" (the target, the system's text) when
// the temporary file is missing (see `missing`), is no regular file, or
// cannot be moved. A task that is being deleted, or is gone, names nothing:
// the temporary file is deleted, as its task's are, and `done` comes back.
// The caller holds the download slot of the temporary file, and records a
// failure, so that the next start fetches the file again.
TransferFileStatus nameFinishedDownload(const ReceiveRun& run, const DownloadItem& item,
                                        TransferFileStatus done, const DownloadSavedFn& onSaved,
                                        MissingTemporary missing);

// For tests: runs on the download's thread when nameFinishedDownload is
// about to look for the temporary file to move, with its path. Set it while
// no download runs.
void setBeforeNamingHookForTesting(std::function<void(const std::string& temporaryPath)> hook);

// Writes the task thumbnail of a received image; nothing for other types.
void makeReceivedThumbnail(const TaskKey& key, const TransferFile& file, const std::string& target);

// For a plain file that is done when the run starts: gives it its name when
// the device stopped between recording it done and moving it. A move that
// fails makes the file unfinished again, in the task's store and in the
// table, before the run's files are dispatched: the run then fetches it
// (from its offset while the temporary file holds it) and names it anew.
void nameRecordedFile(MarlquinHttpClient& client, const ReceiveRun& run, const TransferFile& file);

// Makes a file of the run that the table holds done unfinished again, with
// `st` (a failure): for a file, or a folder's entry, that turned out to have
// no name yet when the run started. Nothing when the run has ended.
void reopenFinishedFile(const ReceiveRun& run, const std::string& fid,
                        const TransferFileStatus& st);

// The download job of one plain file of the run (on a pool worker, see
// receivedispatch.h). It commits a status per chunk and exactly one final
// status, unless its run ends first. A file recorded done by a run that
// ended is not fetched again: the job only gives it its name if it still
// has its temporary one.
void receivePlainFile(MarlquinHttpClient& client, const ReceiveRun& run, const TransferFile& file);
