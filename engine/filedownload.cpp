#include "engine/filedownload.h"

#include "core/util/digest.h"
#include "core/util/fileurl.h"
#include "core/util/shorttext.h"
#include "core/util/stringutil.h"
#include "engine/downloadslots.h"
#include "engine/engineglobals.h"
#include "engine/freename.h"
#include "engine/savepaths.h"
#include "engine/taskstore.h"
#include "engine/tasktable.h"
#include "engine/thumbnails.h"
#include "engine/urlbookmarks.h"
#include "platform/uniquefd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <shared_mutex>

namespace {

namespace fs = std::filesystem;

std::mutex beforeNamingMutex;  // guards beforeNamingFn
std::function<void(const std::string&)> beforeNamingFn;

std::function<void(const std::string&)> beforeNamingHook() {
    std::lock_guard lock(beforeNamingMutex);
    return beforeNamingFn;
}

TransferFileStatus& fail(TransferFileStatus& st, bool remote, std::string error) {
    st.status = TransferFileStatus::kFailed;
    st.remote = remote;
    st.error = std::move(error);
    return st;
}

// The answer carries "X-EOF" (exact name) with a value above 0.
bool isLastChunk(const HttpResult& result) {
    const auto it = result.headers.find("X-EOF");
    return it != result.headers.end() && std::atoll(it->second.c_str()) > 0;
}

bool writeAll(int fd, std::string_view block) {
    while (!block.empty()) {
        const ssize_t written = ::write(fd, block.data(), block.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        block.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Sets errno for something at a temporary name that is no regular file.
void noteNotAFile(const struct stat& info) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
}

// The temporary file to resume at `committed` bytes: the one at `name` when
// it is a regular file holding at least that many, the offset lying within
// the announced size. Invalid with errno ENOENT when there is none to resume
// (a file cut short behind the engine's back, or an offset no sender could
// have given, is fetched from the start); with another errno when the name
// cannot be opened.
platform::UniqueFd openToResume(int folderFd, const std::string& name, int64_t committed,
                                int64_t announced) {
    if (committed <= 0 || committed > announced) {
        errno = ENOENT;
        return platform::UniqueFd();
    }
    platform::UniqueFd file(::openat(folderFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0) {
        return platform::UniqueFd();
    }
    if (!S_ISREG(info.st_mode)) {
        noteNotAFile(info);
        return platform::UniqueFd();
    }
    if (info.st_size < committed) {
        errno = ENOENT;
        return platform::UniqueFd();
    }
    return file;
}

// A new temporary file at `name`, never through a link. Only this download
// knows the name, so a regular file there is an earlier attempt of its own
// that cannot be resumed: it goes first, and the download never writes into
// a file that was already there.
platform::UniqueFd makeTemporaryFile(int folderFd, const std::string& name) {
    // Twice: a stopped run's last moves may put a file there meanwhile.
    for (int attempt = 0;; ++attempt) {
        struct stat info {};
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISREG(info.st_mode)) {
                noteNotAFile(info);
                return platform::UniqueFd();
            }
            if (::unlinkat(folderFd, name.c_str(), 0) != 0 && errno != ENOENT) {
                return platform::UniqueFd();
            }
        }
        platform::UniqueFd file(::openat(folderFd, name.c_str(),
                                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (file.valid() || errno != EEXIST || attempt > 0) {
            return file;
        }
    }
}

// Whether the file open with the identity `open` still stands under `name`
// in the folder open as `folderFd`: the user may remove the save folder, or
// the temporary file alone, while it is written.
bool standsAt(int folderFd, const std::string& name, const struct stat& open) {
    struct stat named {};
    return ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool taskIsListed(Engine& eng, const TaskKey& key) {
    TaskLock lock(eng.table());
    return findTaskEntry(lock, key) != nullptr;
}

// Deletes the item's own temporary file, a regular file reached without a
// link, if it is there.
void removeTemporaryOf(const DownloadItem& item, const std::string& tempName) {
    const platform::UniqueFd folder = openFolderOf(item.place);
    struct stat info {};
    if (folder.valid() &&
        ::fstatat(folder.get(), tempName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
        ::unlinkat(folder.get(), tempName.c_str(), 0);
    }
}

TransferFileStatus& failRename(TransferFileStatus& st, const DownloadItem& item, int error) {
    return fail(st, false,
                stringFormat("File rename failed. file: %s. %s", item.place.path().c_str(),
                             std::strerror(error)));
}

// Shows the new name of a file saved elsewhere than its record said (next
// to a target that was taken, or shortened to fit the save folder): in the
// task's manifest, so it lasts, and in the table, so the row shows it and
// opens it.
void recordSavedPlace(Engine& eng, const TaskKey& key, const TransferFile& file,
                      const std::string& savedAs, int number) {
    const std::string shownName =
        number > 0 ? numberedPath(file.file_name, number, false) : file.file_name;
    // A failed write leaves the manifest with the target's path; the table
    // still gets the right one.
    taskStoreOf(key).updateFilePlace(key.tid, file.uid, savedAs, shownName);
    eng.taskQueue().post(
        [&eng, key, fid = file.uid, savedAs, shownName] {
            TaskLock lock(eng.table());
            TaskEntry* entry = findTaskEntry(lock, key);
            if (entry == nullptr) {
                return;
            }
            const auto it = std::find_if(entry->files.begin(), entry->files.end(),
                                         [&fid](const TransferFile& f) { return f.uid == fid; });
            if (it == entry->files.end()) {
                return;
            }
            it->save_path = savedAs;
            it->file_name = shownName;
            const int32_t row = findTaskRow(lock, key);
            if (row >= 0) {
                postUIUpdate(
                    eng, lock,
                    UIUpdate::fileRowChanged(row, static_cast<int32_t>(it - entry->files.begin())));
            }
        },
        0);
}

// The download of a plain file of the run, at its place below the save
// folder; none when its save path is unusable.
std::optional<DownloadItem> plainFileItem(const TransferFile& file,
                                          const std::optional<std::string>& saveFolder) {
    const std::optional<ReceivePlace> place = placeOfRecord(file, saveFolder);
    if (!place) {
        return std::nullopt;
    }
    return DownloadItem{file.uid, "", file.total, file.st.offset, *place};
}

// What follows the move of a plain file: its new place when it took another
// one than its record names, and its thumbnail.
DownloadSavedFn onPlainFileSaved(const ReceiveRun& run, const TransferFile& file) {
    return [&run, &file](const TransferFileStatus&, const std::string& savedAs, int number) {
        const std::optional<std::string> recorded = localSavePath(file.save_path);
        if (!recorded || fs::path(*recorded).lexically_normal() != fs::path(savedAs)) {
            recordSavedPlace(*run.owner, run.key, file, savedAs, number);
        }
        makeReceivedThumbnail(run.key, file, savedAs);
    };
}

// Gives a plain file recorded done its name. A move that fails is recorded
// in the task's store at once, also when the run has ended meanwhile: the
// next start then fetches the file instead of taking it for done.
TransferFileStatus namePlainFile(const ReceiveRun& run, const DownloadItem& item,
                                 const TransferFile& file, const TransferFileStatus& done,
                                 MissingTemporary missing) {
    const TransferFileStatus st =
        nameFinishedDownload(run, item, done, onPlainFileSaved(run, file), missing);
    if (st.status != TransferFileStatus::kDone) {
        taskStoreOf(run.key).saveFileStatus(run.key.tid, file.uid, st);
    }
    return st;
}

std::optional<DownloadSlot> claimSlotOf(MarlquinHttpClient& client, const ReceiveRun& run,
                                        const DownloadItem& item) {
    return claimDownloadSlot(temporaryPath(run, item),
                             [&] { return client.isCancelled() || !run.isCurrent(); });
}

}  // namespace

void receivePlainFile(MarlquinHttpClient& client, const ReceiveRun& run, const TransferFile& file) {
    if (!run.isCurrent()) {
        return;
    }
    withSaveFolder(run.key, [&](const std::optional<std::string>& saveFolder) {
        TransferFileStatus st = file.st;
        if (run.temporaryKey.empty()) {
            // Without its task's key no file of the run is written or named.
            commitIfCurrent(run, file.uid, fail(st, false, run.noPeerError));
            return;
        }
        const std::optional<DownloadItem> item = plainFileItem(file, saveFolder);
        if (!item) {
            commitIfCurrent(run, file.uid, fail(st, false, kInvalidSavePathError));
            return;
        }
        std::optional<DownloadSlot> slot = claimSlotOf(client, run, *item);
        if (!slot) {
            return;
        }
        TransferTaskDb store = taskStoreOf(run.key);
        TransferFileStatus recorded;
        if (store.readFileStatus(run.key.tid, file.uid, recorded) &&
            recorded.status == TransferFileStatus::kDone) {
            // Finished by a run that ended before its status reached the
            // table: downloading it again would make a second copy.
            st = namePlainFile(run, *item, file, recorded, MissingTemporary::WasNamedBefore);
        } else {
            st = downloadToFile(client, run, *item, [&](const TransferFileStatus& progress) {
                commitIfCurrent(run, file.uid, progress);
            });
            if (st.status == TransferFileStatus::kDone) {
                // Written before the move, and before the slot is let go: a
                // run that follows, also after a crash in between, finds the
                // file finished and at most has to move it.
                store.saveFileStatus(run.key.tid, file.uid, st);
                st = namePlainFile(run, *item, file, st, MissingTemporary::Fails);
            }
        }
        slot.reset();
        commitIfCurrent(run, file.uid, st);
    });
}

void withSaveFolder(const TaskKey& key,
                    const std::function<void(const std::optional<std::string>& folder)>& fn) {
    const BookmarkSide side = key.isFromMe ? BookmarkSide::Send : BookmarkSide::Receive;
    const std::optional<std::string> url = loadUrlBookmark(key.tid, key.tid, side);
    fn(url ? localSavePath(*url) : std::nullopt);
}

std::optional<ReceivePlace> placeOfRecord(const TransferFile& file,
                                          const std::optional<std::string>& saveFolder) {
    const std::optional<std::string> target = localSavePath(file.save_path);
    return target ? receivePlace(saveFolder, *target) : std::nullopt;
}

std::optional<std::string> localSavePath(const std::string& savePath) {
    std::optional<std::string> path = fileurl::localPath(savePath);
    if (!path || path->empty() || path->front() != '/') {
        return std::nullopt;
    }
    return path;
}

HttpResult readFileChecked(MarlquinHttpClient& client, const ReceiveRun& run,
                           const std::string& fid, const std::string& subpath, int64_t offset,
                           TransferFileStatus& st, const CURLHelper2::BodyWriter* sink) {
    // "Error in the other device" is for what the other device answered:
    // a sender this device could not find or reach is a failure of its own.
    if (run.peer.ip.empty()) {
        fail(st, false, run.noPeerError.empty() ? std::string(kNoPeerError) : run.noPeerError);
        return HttpResult{-1, {}, {}};
    }
    HttpResult result =
        sink != nullptr
            ? client.readFileTo(run.peerAddr(), run.key.tid, fid, subpath, offset, *sink)
            : client.readFile(run.peerAddr(), run.key.tid, fid, subpath, offset);
    if (result.status == 200) {
        return result;
    }
    const bool answered = result.status > 0;
    const bool gone = result.status == 403 || result.status == 404;
    // The other device's text is kept as it is shown: whole, it could fill the
    // status file, every copy of the task's rows and the report to the sender.
    fail(st, answered,
         gone ? std::string(kFileGoneError) : shortenText(result.data, kMaxShownMessageChars));
    return result;
}

std::string temporaryNameOf(const ReceiveRun& run, const DownloadItem& item) {
    return temporaryName(item.place.name(),
                         temporaryTag(run.temporaryKey, run.key.tid, item.fid, item.subpath),
                         item.place.nameLimit);
}

std::string temporaryPath(const ReceivePlace& place, const std::string& tag) {
    return place.folderPath() + "/" + temporaryName(place.name(), tag, place.nameLimit);
}

std::string temporaryPath(const ReceiveRun& run, const DownloadItem& item) {
    return item.place.folderPath() + "/" + temporaryNameOf(run, item);
}

TransferFileStatus downloadToFile(MarlquinHttpClient& client, const ReceiveRun& run,
                                  const DownloadItem& item, const DownloadProgressFn& onProgress) {
    TransferFileStatus st;
    const std::string tempName = temporaryNameOf(run, item);
    const platform::UniqueFd folder = makeFoldersOf(item.place, Upto::Folder);
    platform::UniqueFd file;
    if (folder.valid()) {
        file = openToResume(folder.get(), tempName, item.startOffset, item.announcedSize);
        if (file.valid()) {
            st.offset = item.startOffset;
        } else if (errno == ENOENT) {
            file = makeTemporaryFile(folder.get(), tempName);
        }
    }
    struct stat info {};
    // Failures name the target, not the temporary file: what they say
    // reaches the sender too, and the tag is this device's own.
    if (!file.valid() || ::fstat(file.get(), &info) != 0) {
        return fail(st, false,
                    stringFormat("%s %s. %s", "Failed to open file", item.place.path().c_str(),
                                 std::strerror(errno)));
    }
    const auto aborted = [&st] {
        return fail(st, false,
                    std::string("CURL: ") + curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK));
    };
    if (client.isCancelled() || !run.isCurrent()) {
        return aborted();
    }
    // Bytes past the resume offset belong to an earlier attempt; left in
    // place, they would end up in the finished file. A file that already
    // ends there is left alone: after a truncation to 0, ext4 makes the
    // close start writing the whole file out, half a second per GiB spent
    // before the download may finish.
    if ((info.st_size != st.offset && ::ftruncate(file.get(), st.offset) != 0) ||
        ::lseek(file.get(), st.offset, SEEK_SET) < 0) {
        return fail(st, false,
                    stringFormat("%s %s. %s", "Failed to initialize the file open, ",
                                 item.place.path().c_str(), std::strerror(errno)));
    }

    int emptyAnswers = 0;
    for (;;) {
        if (client.isCancelled() || !run.isCurrent()) {
            return aborted();
        }
        int64_t received = 0;
        int writeError = 0;
        bool tooLong = false;
        bool ended = false;
        const CURLHelper2::BodyWriter sink = [&](std::string_view block) {
            // A run that ended leaves the file to the run that follows.
            if (!run.isCurrent()) {
                ended = true;
                return false;
            }
            if (static_cast<int64_t>(block.size()) > item.announcedSize - st.offset - received) {
                tooLong = true;
                return false;
            }
            if (!writeAll(file.get(), block)) {
                writeError = errno;
                return false;
            }
            received += static_cast<int64_t>(block.size());
            return true;
        };
        const HttpResult result =
            readFileChecked(client, run, item.fid, item.subpath, st.offset, st, &sink);
        if (ended) {
            return aborted();
        }
        if (writeError != 0) {
            return fail(st, false,
                        std::string("Failed to write file. ") + std::strerror(writeError));
        }
        if (tooLong) {
            return fail(
                st, true,
                stringFormat(kTooManyBytesError, static_cast<long long>(item.announcedSize)));
        }
        if (result.status != 200) {
            return st;
        }
        st.offset += received;
        if (!standsAt(folder.get(), tempName, info)) {
            return fail(st, false, std::string("Failed to write file. ") + std::strerror(ENOENT));
        }
        if (!isLastChunk(result)) {
            if (received > 0) {
                emptyAnswers = 0;
                if (onProgress) {
                    onProgress(st);
                }
            } else if (++emptyAnswers >= kMaxEmptyAnswers) {
                return fail(st, true, kNoDataError);
            }
            continue;
        }
        if (st.offset != item.announcedSize) {
            return fail(st, true,
                        stringFormat(kEndedEarlyError, static_cast<long long>(st.offset),
                                     static_cast<long long>(item.announcedSize)));
        }
        if (!file.close()) {
            return fail(st, false, std::string("Failed to write file. ") + std::strerror(errno));
        }
        st.status = TransferFileStatus::kDone;
        return st;
    }
}

TransferFileStatus nameFinishedDownload(const ReceiveRun& run, const DownloadItem& item,
                                        TransferFileStatus done, const DownloadSavedFn& onSaved,
                                        MissingTemporary missing) {
    const std::string tempName = temporaryNameOf(run, item);
    if (const auto hook = beforeNamingHook()) {
        hook(temporaryPath(run, item));
    }
    std::optional<FreeName> saved;
    {
        // A deletion holds the gate alone from the moment it ends the task's
        // run until the task is out of the table: from then on no download
        // of the task names its file, and its bytes go with the task (the
        // deletion leaves a file to the download that holds it).
        const std::shared_lock gate(run.owner->namingGate());
        if (!taskIsListed(*run.owner, run.key)) {
            removeTemporaryOf(item, tempName);
            return done;
        }
        // Looked for in its folder, as it was written: its tag makes its
        // whole path longer than the target's, maybe too long for the
        // system. Nothing is made on the way: a save folder that went away
        // with the file is not made again for nothing.
        const platform::UniqueFd folder = openFolderOf(item.place);
        struct stat info {};
        if (!folder.valid() ||
            ::fstatat(folder.get(), tempName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && missing == MissingTemporary::WasNamedBefore) {
                return done;
            }
            return failRename(done, item, errno);
        }
        // Something else put there is never given the file's name.
        if (!S_ISREG(info.st_mode)) {
            return failRename(done, item, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
        }
        saved = moveToFreeName(folder.get(), tempName, item.place.name(), item.place.nameLimit);
        if (!saved) {
            return failRename(done, item, errno);
        }
    }
    if (onSaved) {
        onSaved(done, item.place.folderPath() + "/" + saved->name, saved->number);
    }
    return done;
}

void setBeforeNamingHookForTesting(std::function<void(const std::string& temporaryPath)> hook) {
    std::lock_guard lock(beforeNamingMutex);
    beforeNamingFn = std::move(hook);
}

void makeReceivedThumbnail(const TaskKey& key, const TransferFile& file,
                           const std::string& target) {
    if (file.mime.rfind("image/", 0) != 0) {
        return;
    }
    const std::optional<std::string> thumb = thumbnailPath(
        key.tid,
        key.isFromMe ? TransferTaskDb::Direction::Send : TransferTaskDb::Direction::Receive,
        file.uid, file.mime);
    if (thumb) {
        writeThumbnail(target, *thumb, kThumbnailSide, kThumbnailSide);
    }
}

void nameRecordedFile(MarlquinHttpClient& client, const ReceiveRun& run, const TransferFile& file) {
    withSaveFolder(run.key, [&](const std::optional<std::string>& saveFolder) {
        const std::optional<DownloadItem> item = plainFileItem(file, saveFolder);
        if (!item) {
            return;
        }
        const std::optional<DownloadSlot> slot = claimSlotOf(client, run, *item);
        if (!slot) {
            return;
        }
        const TransferFileStatus st =
            namePlainFile(run, *item, file, file.st, MissingTemporary::WasNamedBefore);
        if (st.status != TransferFileStatus::kDone) {
            reopenFinishedFile(run, file.uid, st);
        }
    });
}

void reopenFinishedFile(const ReceiveRun& run, const std::string& fid,
                        const TransferFileStatus& st) {
    Engine& eng = *run.owner;
    TaskLock lock(eng.table());
    TaskEntry* entry = findTaskEntry(lock, run.key);
    if (entry == nullptr || !isCurrentRun(lock, run)) {
        return;
    }
    const auto file = std::find_if(entry->files.begin(), entry->files.end(),
                                   [&fid](const TransferFile& f) { return f.uid == fid; });
    if (file == entry->files.end() || file->st.status != TransferFileStatus::kDone) {
        return;
    }
    // Counted as a success when the run started; from now on it is one of
    // the run's files to fetch, and its final status counts anew.
    if (entry->countedFinals.erase(fid) != 0) {
        --entry->task.st.successes;
    }
    file->st = st;
    const int32_t row = findTaskRow(lock, run.key);
    if (row >= 0) {
        postUIUpdates(
            eng, lock,
            {UIUpdate::taskRowChanged(row),
             UIUpdate::fileRowChanged(row, static_cast<int32_t>(file - entry->files.begin()))});
    }
}
