/*
 * Stores transfer tasks as one directory per task id, under a root chosen by direction. Each task
 * has a SQLite manifest, opened through a short-lived TaskManifestDb per call, with small
 * atomically written files beside it: the JSON task status, one JSON status per file id, the two
 * keys and the unreported markers. Readers take records from the manifest and then overlay the
 * status files, which win when present. Deletion happens either at once or in two steps through
 * the .removing folder. Each manifest write or removal bumps a process-wide counter when it
 * returns.
 */
#include "core/store/transfertaskdb.h"

#include "core/json/jsonvalue.h"
#include "core/records/appdatadir.h"
#include "core/store/taskmanifestdb.h"
#include "core/util/idcheck.h"
#include "platform/atomicfile.h"
#include "platform/datadirs.h"
#include "platform/uuid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Task directories hold passwords (in `manifest.db`), so nobody else may look in.
constexpr mode_t kPrivateDirMode = 0700;
// Mode for status, key and marker files; together with the 0700 directories, only the owner can
// reach them.
constexpr mode_t kPrivateFileMode = 0600;
constexpr const char* kTemporaryKeyFile = "temporary_key";
// Below the store's root: the tasks set aside for deletion (setAsideTask).
constexpr const char* kRemovingDir = ".removing";
// What a task set aside is renamed to while it is deleted.
constexpr const char* kGoneSuffix = ".gone";
constexpr const char* kEarlierRemovalError =
    "Remove task failed. An earlier deletion of this task has not ended; it ends when the "
    "application starts again.";
// The pause between remove_all attempts in removeTree. With timeoutMs 200, attempts start near 0,
// 50, 100 and 150 ms, so at most four run before the time is up.
constexpr auto kRemoveRetryPause = std::chrono::milliseconds(50);

std::string defaultRootDir(TransferTaskDb::Direction direction) {
    return appDataDir() +
           (direction == TransferTaskDb::Direction::Send ? "/tasks_send" : "/tasks_recv");
}

// symlink_status does not follow links, so a dangling link counts as present. An error other than
// not found yields file_type::none, so it also counts as present.
bool somethingAt(const std::string& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// A task set aside: a folder (a link there would lead a deletion elsewhere)
// named by an id.
bool isSetAsideTask(const fs::directory_entry& entry) {
    std::error_code ec;
    return isValidId(entry.path().filename().string()) &&
           entry.symlink_status(ec).type() == fs::file_type::directory;
}

// Shared by every TransferTaskDb in the process; only ManifestWrite's destructor increments it.
std::atomic<uint64_t> g_manifestWrites{0};

// Counts one manifest write when the operation that made it returns, so a
// reader that saw the count before reading saw it move after the write.
struct ManifestWrite {
    ManifestWrite() = default;
    ManifestWrite(const ManifestWrite&) = delete;
    ManifestWrite& operator=(const ManifestWrite&) = delete;
    // Runs on every return path of the enclosing operation, failed ones included, so the count can
    // move without any change on disk.
    ~ManifestWrite() { g_manifestWrites.fetch_add(1); }
};

}  // namespace

uint64_t TransferTaskDb::manifestWrites() {
    return g_manifestWrites.load();
}

// The id is checked before it becomes part of a path.
bool TransferTaskDb::hasTask(const std::string& tid) const {
    return isValidId(tid) && somethingAt(manifestPath(tid));
}

TransferTaskDb::TransferTaskDb(Direction direction)
    : TransferTaskDb(direction, defaultRootDir(direction)) {}

TransferTaskDb::TransferTaskDb(Direction direction, std::string rootDir)
    : m_isSend(direction == Direction::Send), m_rootDir(std::move(rootDir)) {
    // A failure shows at the first operation inside the store.
    platform::ensureDirectory(m_rootDir, kPrivateDirMode);
}

std::string TransferTaskDb::tmpRootDir() {
    return appDataDir() + "/tasks_tmp";
}

std::string TransferTaskDb::taskDir(const std::string& tid) const {
    return m_rootDir + "/" + tid;
}

std::string TransferTaskDb::manifestPath(const std::string& tid) const {
    return taskDir(tid) + "/manifest.db";
}

bool TransferTaskDb::refuseTaskId(const std::string& tid) {
    if (isValidId(tid)) {
        return false;
    }
    m_lastErr = "Invalid task ID.";
    return true;
}

bool TransferTaskDb::refuseTaskOrFileId(const std::string& tid, const std::string& fid) {
    if (isValidId(tid) && isValidId(fid)) {
        return false;
    }
    m_lastErr = "Invalid task or file ID.";
    return true;
}

bool TransferTaskDb::newTask(const TransferTask& task, const std::vector<TransferFile>& files) {
    // Every id is checked before the disk is touched, so a bad file id leaves no directory behind.
    // TaskManifestDb::setTask still checks for empty and duplicate ids.
    if (!isValidId(task.uid)) {
        m_lastErr = "Invalid Task ID.";
        return false;
    }
    for (const TransferFile& file : files) {
        if (!isValidId(file.uid)) {
            m_lastErr = "Invalid File ID.";
            return false;
        }
    }
    // Repeated here so that a root removed after construction is made again before a task is
    // written.
    platform::ensureDirectory(m_rootDir, kPrivateDirMode);
    // Declared before any write, so the count moves when newTask returns, whether or not the task
    // was stored.
    const ManifestWrite counted;
    const std::string dir = taskDir(task.uid);
    // Only a directory made here may be removed again on failure: an existing
    // one holds a task that is not ours to delete.
    const bool createdHere = ::mkdir(dir.c_str(), kPrivateDirMode) == 0;
    {
        // The inner block ends the manifest object, and with it its connection, before remove_all
        // may delete the directory.
        TaskManifestDb manifest(manifestPath(task.uid));
        // A send store is done once the manifest is written. A received task keeps a temporary key
        // already on disk, or else gets a new UUID saved as its key. A failed save leaves its
        // reason in m_lastErr, which the else branch prefixes.
        if (!manifest.setTask(task, files)) {
            m_lastErr = "Create task failed. " + manifest.lastError();
        } else if (m_isSend || somethingAt(temporaryKeyPath(task.uid)) ||
                   saveTemporaryKey(task.uid, platform::newUuid())) {
            return true;
        } else {
            m_lastErr = "Create task failed. " + m_lastErr;
        }
    }
    // A task directory that existed before this call is kept, even when the new manifest could not
    // be written.
    if (createdHere) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    return false;
}

int TransferTaskDb::task(const std::string& tid, TransferTask& task) {
    if (refuseTaskId(tid)) {
        return -1;
    }
    // m_access is ReadWrite except in the store returned by setAsideStore, which reads with
    // Snapshot.
    TaskManifestDb manifest(manifestPath(tid), m_access);
    const int found = manifest.readTask(task);
    if (found < 0) {
        m_lastErr = "Read task failed. " + manifest.lastError();
        return -1;
    }
    if (found == 1) {
        // Replaces the counts readTask took from the file rows with the task's status file, when
        // that file exists and holds a JSON object. Otherwise those counts stay; the result is not
        // checked.
        readTaskStatus(tid, task.st);
    }
    return found;
}

int TransferTaskDb::files(const std::string& tid, std::vector<TransferFile>& files) {
    if (refuseTaskId(tid)) {
        return -1;
    }
    TaskManifestDb manifest(manifestPath(tid), m_access);
    if (manifest.readFiles(files) < 0) {
        m_lastErr = "Read task files failed. " + manifest.lastError();
        return -1;
    }
    for (TransferFile& file : files) {
        // Each file's status file, when present and a JSON object, replaces the status fields read
        // from the manifest. A missing or unreadable one leaves those fields as they are.
        readFileStatus(tid, file.uid, file.st);
    }
    return 1;
}

int TransferTaskDb::file(const std::string& tid, const std::string& fid, TransferFile& file) {
    if (refuseTaskOrFileId(tid, fid)) {
        return -1;
    }
    // Checked first, so a missing task returns 0 and no manifest is opened for it.
    if (!somethingAt(manifestPath(tid))) {
        return 0;
    }
    TaskManifestDb manifest(manifestPath(tid), m_access);
    // A missing file row (0) is reported as -1 as well, with whatever message the manifest left.
    if (manifest.readFile(fid, file) != 1) {
        m_lastErr = "Read task file failed. " + manifest.lastError();
        return -1;
    }
    readFileStatus(tid, fid, file.st);
    return 1;
}

int TransferTaskDb::tasks(std::vector<TransferTask>& tasks) {
    std::error_code ec;
    // An error opening or advancing the listing ends the loop without a failure result. Tasks
    // appended so far stay in `tasks`, which is never cleared.
    for (fs::directory_iterator it(m_rootDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string tid = it->path().filename().string();
        if (!isValidId(tid) || !somethingAt(manifestPath(tid))) {
            continue;
        }
        TransferTask found;
        // A task whose manifest cannot be read, has no task row or has an empty uid is skipped,
        // not reported.
        if (task(tid, found) != 1 || found.uid.empty()) {
            continue;
        }
        // The direction is the store's, whatever the manifest says.
        found.from_me = m_isSend ? 1 : 0;
        tasks.push_back(std::move(found));
    }
    return 1;
}

std::vector<std::string> TransferTaskDb::taskIds() const {
    std::vector<std::string> ids;
    std::error_code ec;
    // Only the name is checked here, so a directory without a manifest is listed too, unlike in
    // tasks().
    for (fs::directory_iterator it(m_rootDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string tid = it->path().filename().string();
        if (isValidId(tid)) {
            ids.push_back(std::move(tid));
        }
    }
    return ids;
}

bool TransferTaskDb::removeTask(const std::string& tid, int timeoutMs) {
    // The check matters most here: an empty id would remove the whole store.
    if (refuseTaskId(tid)) {
        return false;
    }
    const ManifestWrite counted;
    // The directory is deleted at once, without the .removing step.
    return removeTree(taskDir(tid), timeoutMs);
}

bool TransferTaskDb::removeTree(const std::string& dir, int timeoutMs) {
    // remove_all treats a path that is already gone as no error, so a missing directory returns
    // true at the first attempt. A timeoutMs of 0 or less runs no attempt and reports "No time to
    // try."; otherwise the message is that of the last failed attempt.
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(timeoutMs);
    std::error_code ec;
    while (std::chrono::steady_clock::now() - start < limit) {
        fs::remove_all(dir, ec);
        if (!ec) {
            return true;
        }
        std::this_thread::sleep_for(kRemoveRetryPause);
    }
    m_lastErr = "Remove task failed. " + (ec ? ec.message() : std::string("No time to try."));
    return false;
}

std::string TransferTaskDb::removingDir() const {
    return m_rootDir + "/" + kRemovingDir;
}

bool TransferTaskDb::prepareSetAside() {
    if (platform::ensureDirectory(removingDir(), kPrivateDirMode)) {
        return true;
    }
    m_lastErr = std::string("Remove task failed. ") + std::strerror(errno);
    return false;
}

bool TransferTaskDb::setAsideTask(const std::string& tid) {
    if (refuseTaskId(tid) || !prepareSetAside()) {
        return false;
    }
    const ManifestWrite counted;
    // One rename, not retried: it fails for good (a folder not ours to
    // change, an earlier deletion of the id not ended), never for a moment.
    if (::rename(taskDir(tid).c_str(), (removingDir() + "/" + tid).c_str()) == 0) {
        return true;
    }
    const int error = errno;
    // ENOENT with nothing at the task's path means there was no task to move, which counts as
    // done. An ENOENT while the task is still there is reported as a failure.
    if (error == ENOENT && !somethingAt(taskDir(tid))) {
        return true;
    }
    // These codes mean the destination name in .removing is already taken.
    m_lastErr = error == ENOTEMPTY || error == EEXIST || error == ENOTDIR
                    ? kEarlierRemovalError
                    : std::string("Remove task failed. ") + std::strerror(error);
    return false;
}

TransferTaskDb TransferTaskDb::setAsideStore() const {
    // The copy's root is .removing, so its task(), files() and file() find set-aside tasks by the
    // same ids, and every manifest they open is read as a Snapshot.
    TransferTaskDb store(m_isSend ? Direction::Send : Direction::Receive, removingDir());
    store.m_access = StoreAccess::Snapshot;
    return store;
}

std::vector<std::string> TransferTaskDb::setAsideTaskIds() const {
    std::vector<std::string> ids;
    std::error_code ec;
    for (fs::directory_iterator it(removingDir(), ec), end; !ec && it != end; it.increment(ec)) {
        // Entries that isSetAsideTask rejects are left for removeSetAsideLeftovers.
        if (isSetAsideTask(*it)) {
            ids.push_back(it->path().filename().string());
        }
    }
    return ids;
}

bool TransferTaskDb::removeSetAside(const std::string& tid, int timeoutMs) {
    if (refuseTaskId(tid)) {
        return false;
    }
    // Renamed first, in one step, to a name that is no task's: a deletion
    // cut short in the middle must not leave half a record that reads as a
    // task of another kind (without its key, say).
    const std::string gone = removingDir() + "/" + tid + kGoneSuffix;
    // ENOENT is accepted. If an earlier call already made the .gone name, removeTree below
    // finishes it; if neither name exists, remove_all finds nothing and succeeds.
    if (::rename((removingDir() + "/" + tid).c_str(), gone.c_str()) != 0 && errno != ENOENT) {
        m_lastErr = std::string("Remove task failed. ") + std::strerror(errno);
        return false;
    }
    return removeTree(gone, timeoutMs);
}

bool TransferTaskDb::removeSetAsideLeftovers(int timeoutMs) {
    bool removed = true;
    std::error_code ec;
    for (fs::directory_iterator it(removingDir(), ec), end; !ec && it != end; it.increment(ec)) {
        // Only this store puts anything here: what is no task's folder is
        // the rest of a deletion, or was never one.
        if (!isSetAsideTask(*it)) {
            // removeTree comes first in the &&, so every leftover still gets its attempts after an
            // earlier one failed; `removed` stays false once any attempt fails.
            removed = removeTree(it->path().string(), timeoutMs) && removed;
        }
    }
    return removed;
}

bool TransferTaskDb::updateTaskServer(const std::string& tid, const std::string& ip, int32_t port,
                                      const std::string& pwd) {
    if (refuseTaskId(tid)) {
        return false;
    }
    // Counted before the manifest is opened, so a failed update moves the count as well.
    const ManifestWrite counted;
    TaskManifestDb manifest(manifestPath(tid));
    return manifest.updateServer(ip, port, pwd);
}

bool TransferTaskDb::updateFilePlace(const std::string& tid, const std::string& fid,
                                     const std::string& savePath, const std::string& fileName) {
    if (refuseTaskOrFileId(tid, fid)) {
        return false;
    }
    // Opening a missing manifest would create an empty one.
    if (!somethingAt(manifestPath(tid))) {
        m_lastErr = "No such task.";
        return false;
    }
    // Counted only after both checks have passed, so a refused id or a missing task leaves the
    // count alone.
    const ManifestWrite counted;
    TaskManifestDb manifest(manifestPath(tid));
    if (!manifest.updateFilePlace(fid, savePath, fileName)) {
        // The manifest's message is passed on as it is, including "No such file." for an unknown
        // id.
        m_lastErr = manifest.lastError();
        return false;
    }
    return true;
}

bool TransferTaskDb::readStatusText(const std::string& path, std::string& text) {
    // A missing file returns false and leaves m_lastErr as it was. Only a failed read sets it, so
    // absence can be treated as normal without clearing an error.
    if (!somethingAt(path)) {
        return false;
    }
    if (!platform::readWholeFile(path, text)) {
        m_lastErr = std::string("Read file error. ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool TransferTaskDb::writeStatusText(const std::string& path, const std::string& text,
                                     const char* failure) {
    // Through a temporary file and a rename: readers on other threads must
    // never see half a status. The task directory is not created here, so a
    // late status of a removed task does not bring the task back.
    std::string error;
    if (!platform::writeFileAtomically(path, text, kPrivateFileMode, &error)) {
        // `failure` names the operation, e.g. "Write task status failed. Write file error. "
        // followed by the platform's message.
        m_lastErr = std::string(failure) + "Write file error. " + error;
        return false;
    }
    return true;
}

bool TransferTaskDb::readTaskText(const std::string& tid, const char* name, std::string& text) {
    if (refuseTaskId(tid)) {
        return false;
    }
    const std::string path = taskDir(tid) + "/" + name;
    // Cleared first, so an absent file gives true with empty text.
    text.clear();
    return !somethingAt(path) || readStatusText(path, text);
}

bool TransferTaskDb::saveTaskText(const std::string& tid, const char* name, const std::string& text,
                                  const char* failure) {
    if (refuseTaskId(tid)) {
        return false;
    }
    return writeStatusText(taskDir(tid) + "/" + name, text, failure);
}

bool TransferTaskDb::readPeerKey(const std::string& tid, std::string& pin) {
    return readTaskText(tid, "peer_key", pin);
}

bool TransferTaskDb::savePeerKey(const std::string& tid, const std::string& pin) {
    return saveTaskText(tid, "peer_key", pin, "Write peer key failed. ");
}

std::string TransferTaskDb::temporaryKeyPath(const std::string& tid) const {
    return taskDir(tid) + "/" + kTemporaryKeyFile;
}

bool TransferTaskDb::readTemporaryKey(const std::string& tid, std::string& key) {
    return readTaskText(tid, kTemporaryKeyFile, key);
}

bool TransferTaskDb::saveTemporaryKey(const std::string& tid, const std::string& key) {
    return saveTaskText(tid, kTemporaryKeyFile, key, "Write temporary key failed. ");
}

std::string TransferTaskDb::unreportedDir(const std::string& tid) const {
    return taskDir(tid) + "/unreported";
}

bool TransferTaskDb::markUnreported(const std::string& tid, const std::string& fid) {
    if (refuseTaskOrFileId(tid, fid)) {
        return false;
    }
    // Neither call makes a missing task directory, so a removed task stays removed.
    const std::string dir = unreportedDir(tid);
    // mkdir fails with ENOENT when the task directory itself is gone. EEXIST means the folder is
    // already there, which is fine.
    if (::mkdir(dir.c_str(), kPrivateDirMode) != 0 && errno != EEXIST) {
        m_lastErr = std::string("Mark unreported status failed. ") + std::strerror(errno);
        return false;
    }
    // Without O_EXCL or O_TRUNC, marking a file twice succeeds and keeps the empty marker.
    // O_NOFOLLOW makes the open fail if the marker's name is a symbolic link.
    const int fd = ::open((dir + "/" + fid).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                          kPrivateFileMode);
    if (fd < 0) {
        m_lastErr = std::string("Mark unreported status failed. ") + std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}

bool TransferTaskDb::clearUnreported(const std::string& tid, const std::string& fid) {
    if (refuseTaskOrFileId(tid, fid)) {
        return false;
    }
    // ENOENT, whether for the marker or for the whole folder, means nothing was marked, which
    // counts as success.
    if (::unlink((unreportedDir(tid) + "/" + fid).c_str()) != 0 && errno != ENOENT) {
        m_lastErr = std::string("Clear unreported status failed. ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool TransferTaskDb::unreportedFiles(const std::string& tid, std::vector<std::string>& fids) {
    if (refuseTaskId(tid)) {
        return false;
    }
    fids.clear();
    std::error_code ec;
    // A missing folder sets ec, so the loop never runs and the result is true with an empty list.
    for (fs::directory_iterator it(unreportedDir(tid), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string fid = it->path().filename().string();
        if (isValidId(fid)) {
            fids.push_back(std::move(fid));
        }
    }
    return true;
}

bool TransferTaskDb::readTaskStatus(const std::string& tid, TransferTaskStatus& st) {
    if (refuseTaskId(tid)) {
        return false;
    }
    std::string text;
    // Returns false with `st` unchanged when the file is missing, unreadable or not a JSON object;
    // the fields are set only after a successful parse.
    if (!readStatusText(taskDir(tid) + "/status", text)) {
        return false;
    }
    const JsonValue json = JsonValue::parse(text);
    if (!json.isObject()) {
        return false;
    }
    st.total = json.get("total").toInt();
    st.failed = json.get("failed").toInt();
    st.remote = json.get("remote").toBool();
    st.successes = json.get("successes").toInt();
    st.error = json.get("error").toString();
    return true;
}

bool TransferTaskDb::saveTaskStatus(const std::string& tid, const TransferTaskStatus& st) {
    if (refuseTaskId(tid)) {
        return false;
    }
    // These keys must match the ones readTaskStatus reads back: total, failed, remote, successes
    // and error.
    JsonValue json = JsonValue::newObject();
    json.setInt("total", st.total);
    json.setInt("failed", st.failed);
    json.setBool("remote", st.remote);
    json.setInt("successes", st.successes);
    json.setString("error", st.error);
    return writeStatusText(taskDir(tid) + "/status", json.toJsonString(),
                           "Write task status failed. ");
}

bool TransferTaskDb::readFileStatus(const std::string& tid, const std::string& fid,
                                    TransferFileStatus& st) {
    if (refuseTaskOrFileId(tid, fid)) {
        return false;
    }
    std::string text;
    // A file's status lives directly in the task directory, named by the file's id, beside
    // manifest.db and status.
    if (!readStatusText(taskDir(tid) + "/" + fid, text)) {
        return false;
    }
    const JsonValue json = JsonValue::parse(text);
    if (!json.isObject()) {
        return false;
    }
    st.status = json.get("status").toInt();
    st.remote = json.get("remote").toBool();
    st.offset = json.get("offset").toInt64();
    st.error = json.get("error").toString();
    st.desc = json.get("desc").toString();
    return true;
}

bool TransferTaskDb::saveFileStatus(const std::string& tid, const std::string& fid,
                                    const TransferFileStatus& st) {
    if (refuseTaskOrFileId(tid, fid)) {
        return false;
    }
    JsonValue json = JsonValue::newObject();
    json.setInt("status", st.status);
    json.setBool("remote", st.remote);
    json.setInt64("offset", st.offset);
    json.setString("error", st.error);
    // desc is written only when set, so a stored status without a description has no desc key.
    if (!st.desc.empty()) {
        json.setString("desc", st.desc);
    }
    return writeStatusText(taskDir(tid) + "/" + fid, json.toJsonString(),
                           "Write file status failed. ");
}
