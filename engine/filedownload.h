#pragma once

#include "core/client/marlquinhttpclient.h"
#include "core/records/transferfile.h"
#include "engine/receiverun.h"
#include "engine/taskkey.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// Downloading the files of a received task: chunk by chunk from an offset
// into "<target>.downloading", each chunk written as it arrives and its
// offset committed, and the finished file moved to its target.

inline constexpr const char* kNoPeerError =
    "Connection failed, please connect the device manually.";
inline constexpr const char* kFileGoneError =
    "The file does not exist. The other device may have deleted the task.";
inline constexpr const char* kInvalidSavePathError = "Invalid save path.";
inline constexpr const char* kDownloadingSuffix = ".downloading";

// Told the status after each chunk that is not the last.
using DownloadProgressFn = std::function<void(const TransferFileStatus&)>;
// Told the final status and the path the file was saved at (the target, or
// "name (n).ext" next to it when the target was taken).
using DownloadSavedFn =
    std::function<void(const TransferFileStatus&, const std::string& savedAs, int number)>;

// Runs `fn` with the save folder of the task (the file URL of its bookmark,
// none when there is none). This platform has no access grants to hold, so
// the folder is only handed over; the paths come from the file records.
void withSaveFolder(const TaskKey& key,
                    const std::function<void(const std::optional<std::string>& folderUrl)>& fn);

// The local path of a received record's `save_path` (a plain absolute path
// or a file URL); none when it is empty or names no absolute path.
std::optional<std::string> localSavePath(const std::string& savePath);

// One POST "/file/read" to the run's sender. A 200 answer comes back as it
// is; with `sink` its body goes there instead of into the result. Any other
// outcome sets `st` to failed (status -1) with the reason: the file gone at
// the sender (403, 404) or the sender's error text, both marked remote (the
// other device answered so); no sender found, or the client's "CURL: " text
// of a transfer that failed, both local.
HttpResult readFileChecked(MarlquinHttpClient& client, const ReceiveRun& run,
                           const std::string& fid, const std::string& subpath, int64_t offset,
                           TransferFileStatus& st, const CURLHelper2::BodyWriter* sink = nullptr);

// Downloads one file (a task's own file with an empty `subpath`, or an entry
// of a folder) from `startOffset` to `target`. The temporary file is cut to
// the offset it resumes from (0 when it is missing or shorter), so bytes of
// an earlier, longer attempt never stay in the file. Before each request it
// checks that the run goes on, so a stop between two chunks ends the
// download before the next one. The finished file never replaces one that
// is at `target` (see moveToFreeName). Returns the final status: done, or
// failed with the reason. The caller holds the download slot of the
// temporary file.
TransferFileStatus downloadToFile(MarlquinHttpClient& client, const ReceiveRun& run,
                                  const std::string& fid, const std::string& subpath,
                                  int64_t startOffset, const std::string& target,
                                  const DownloadProgressFn& onProgress,
                                  const DownloadSavedFn& onSaved);

// Writes the task thumbnail of a received image; nothing for other types.
void makeReceivedThumbnail(const TaskKey& key, const TransferFile& file, const std::string& target);

// Posts the download job of one plain file of the run on the client pool.
// The job commits a status per chunk and exactly one final status, unless
// its run ends first.
void startRecvFile(const std::unique_lock<std::mutex>& held, const ReceiveRun& run,
                   const TransferFile& file);
