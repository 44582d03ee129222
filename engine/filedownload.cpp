#include "engine/filedownload.h"

#include "core/util/fileurl.h"
#include "core/util/stringutil.h"
#include "engine/downloadslots.h"
#include "engine/engineglobals.h"
#include "engine/freename.h"
#include "engine/savepaths.h"
#include "engine/taskstore.h"
#include "engine/tasktable.h"
#include "engine/thumbnails.h"
#include "engine/urlbookmarks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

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

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    // False, with errno set, when the last writes could not be completed.
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

// The offset the temporary file can resume from: the committed offset when
// the file holds at least that many bytes, else 0 (a missing file, or one
// cut short behind the engine's back, is fetched from the start).
int64_t resumableOffset(const std::string& tempPath, int64_t committed) {
    struct stat info {};
    if (committed <= 0 || ::stat(tempPath.c_str(), &info) != 0 || info.st_size < committed) {
        return 0;
    }
    return committed;
}

// Shows the new name of a file saved next to a target that was taken: in
// the task's manifest, so it lasts, and in the table, so the row shows it
// and opens it.
void recordSavedPlace(const TaskKey& key, const TransferFile& file, const std::string& savedAs,
                      int number) {
    const std::string shownName = numberedPath(file.file_name, number, false);
    // A failed write leaves the manifest with the target's path; the table
    // still gets the right one.
    taskStoreOf(key).updateFilePlace(key.tid, file.uid, savedAs, shownName);
    taskQueue().post(
        [key, fid = file.uid, savedAs, shownName] {
            std::unique_lock lock(taskMutex);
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
                postUIUpdate(lock, UIUpdate::fileRowChanged(
                                       row, static_cast<int32_t>(it - entry->files.begin())));
            }
        },
        0);
}

void receivePlainFile(MarlquinHttpClient& client, const ReceiveRun& run, const TransferFile& file) {
    if (!run.isCurrent()) {
        return;
    }
    withSaveFolder(run.key, [&](const std::optional<std::string>&) {
        TransferFileStatus st = file.st;
        const std::optional<std::string> target = localSavePath(file.save_path);
        if (!target) {
            commitIfCurrent(run, file.uid, fail(st, false, kInvalidSavePathError));
            return;
        }
        std::optional<DownloadSlot> slot = claimDownloadSlot(
            *target + kDownloadingSuffix, [&] { return client.isCancelled() || !run.isCurrent(); });
        if (!slot) {
            return;
        }
        TransferTaskDb store = taskStoreOf(run.key);
        TransferFileStatus recorded;
        if (store.readFileStatus(run.key.tid, file.uid, recorded) &&
            recorded.status == TransferFileStatus::kDone) {
            // Finished by a run that ended before its status reached the
            // table: downloading it again would make a second copy.
            st = recorded;
        } else {
            st = downloadToFile(
                client, run, file.uid, "", file.st.offset, *target,
                [&](const TransferFileStatus& progress) {
                    commitIfCurrent(run, file.uid, progress);
                },
                [&](const TransferFileStatus&, const std::string& savedAs, int number) {
                    if (number > 0) {
                        recordSavedPlace(run.key, file, savedAs, number);
                    }
                    makeReceivedThumbnail(run.key, file, savedAs);
                });
            if (st.status == TransferFileStatus::kDone) {
                // Written here, before the slot is let go, so that a run that
                // follows at once finds the file finished.
                store.saveFileStatus(run.key.tid, file.uid, st);
            }
        }
        slot.reset();
        commitIfCurrent(run, file.uid, st);
    });
}

}  // namespace

void withSaveFolder(const TaskKey& key,
                    const std::function<void(const std::optional<std::string>& folderUrl)>& fn) {
    const BookmarkSide side = key.isFromMe ? BookmarkSide::Send : BookmarkSide::Receive;
    fn(loadUrlBookmark(key.tid, key.tid, side));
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
        fail(st, false, kNoPeerError);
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
    fail(st, answered, gone ? std::string(kFileGoneError) : result.data);
    return result;
}

TransferFileStatus downloadToFile(MarlquinHttpClient& client, const ReceiveRun& run,
                                  const std::string& fid, const std::string& subpath,
                                  int64_t startOffset, const std::string& target,
                                  const DownloadProgressFn& onProgress,
                                  const DownloadSavedFn& onSaved) {
    TransferFileStatus st;
    std::error_code ignored;
    fs::create_directories(fs::path(target).parent_path(), ignored);
    const std::string tempPath = target + kDownloadingSuffix;
    st.offset = resumableOffset(tempPath, startOffset);

    FileDescriptor file(::open(tempPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (file.get() < 0) {
        return fail(st, false,
                    stringFormat("%s %s. %s", "Failed to open file", tempPath.c_str(),
                                 std::strerror(errno)));
    }
    // Bytes past the resume offset belong to an earlier attempt; left in
    // place, they would end up in the finished file. A file that already
    // ends there is left alone: after a truncation to 0, ext4 makes the
    // close start writing the whole file out, half a second per GiB spent
    // before the download may finish.
    struct stat info {};
    const bool endsAtOffset = ::fstat(file.get(), &info) == 0 && info.st_size == st.offset;
    if ((!endsAtOffset && ::ftruncate(file.get(), st.offset) != 0) ||
        ::lseek(file.get(), st.offset, SEEK_SET) < 0) {
        return fail(st, false,
                    stringFormat("%s %s. %s", "Failed to initialize the file open, ",
                                 tempPath.c_str(), std::strerror(errno)));
    }

    for (;;) {
        if (client.isCancelled() || !run.isCurrent()) {
            return fail(st, false,
                        std::string("CURL: ") + curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK));
        }
        int64_t received = 0;
        int writeError = 0;
        const CURLHelper2::BodyWriter sink = [&](std::string_view block) {
            if (!writeAll(file.get(), block)) {
                writeError = errno;
                return false;
            }
            received += static_cast<int64_t>(block.size());
            return true;
        };
        const HttpResult result = readFileChecked(client, run, fid, subpath, st.offset, st, &sink);
        if (writeError != 0) {
            return fail(st, false,
                        std::string("Failed to write file. ") + std::strerror(writeError));
        }
        if (result.status != 200) {
            return st;
        }
        st.offset += received;
        if (!isLastChunk(result)) {
            if (received > 0 && onProgress) {
                onProgress(st);
            }
            continue;
        }
        if (!file.close()) {
            return fail(st, false, std::string("Failed to write file. ") + std::strerror(errno));
        }
        const std::optional<FreeName> saved = moveToFreeName(tempPath, target);
        if (!saved) {
            return fail(st, false,
                        stringFormat("File rename failed. file: %s. %s", target.c_str(),
                                     std::strerror(errno)));
        }
        st.status = TransferFileStatus::kDone;
        if (onSaved) {
            onSaved(st, saved->path, saved->number);
        }
        return st;
    }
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

void startRecvFile(const std::unique_lock<std::mutex>& held, const ReceiveRun& run,
                   const TransferFile& file) {
    postRunJob(held, run,
               [run, file](MarlquinHttpClient* client) { receivePlainFile(*client, run, file); });
}
