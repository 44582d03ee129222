#include "engine/receivedispatch.h"

#include "core/store/taskdirfiledb.h"
#include "engine/filedownload.h"
#include "engine/folderdatabases.h"
#include "engine/folderdownload.h"
#include "engine/maxthreads.h"
#include "engine/tasktable.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// The pending entries of a folder read from its database at a time: enough
// that most jobs' ends find the next entry read already, few enough that a
// folder costs the memory of a few.
constexpr size_t kReadAhead = 64;

// Where the dispatch of one folder stands among its pending entries.
struct FolderCursor {
    std::shared_ptr<TaskDirFileDb> db;
    // The entries stored up to this row were there when the dispatch reached
    // the folder: they go by path, from `lastPath` on; the ones its listings
    // add go by row, from `lastRow` on.
    int64_t rowsAtStart = 0;
    bool byPath = true;
    std::string lastPath;
    int64_t lastRow = 0;
    // Nothing was pending: the top level is listed first.
    bool listTop = false;
    // Read, not yet started.
    std::deque<DirTaskEntry> ahead;
    // Jobs of the folder posted and not ended: while one runs, a listing may
    // still add entries.
    size_t running = 0;
};

// Reads the next pending entries of the folder into `ahead`; false when its
// database fails.
bool readAhead(FolderCursor& cursor) {
    std::vector<TaskDirFileDb::PendingEntry> read;
    if (cursor.byPath) {
        if (!cursor.db->pendingEntriesByPath(cursor.rowsAtStart, cursor.lastPath, kReadAhead,
                                             read)) {
            return false;
        }
        if (!read.empty()) {
            cursor.lastPath = read.back().entry.subpath;
        }
        cursor.byPath = read.size() == kReadAhead;
    }
    if (!cursor.byPath && read.size() < kReadAhead) {
        std::vector<TaskDirFileDb::PendingEntry> added;
        if (!cursor.db->pendingEntriesAfterRow(cursor.lastRow, kReadAhead - read.size(), added)) {
            return false;
        }
        if (!added.empty()) {
            cursor.lastRow = added.back().row;
        }
        std::move(added.begin(), added.end(), std::back_inserter(read));
    }
    for (TaskDirFileDb::PendingEntry& pending : read) {
        cursor.ahead.push_back(std::move(pending.entry));
    }
    return true;
}

// One job to post: a plain file, or a listing or an entry of a folder.
struct PlannedJob {
    enum class Kind { PlainFile, Listing, Entry };
    Kind kind = Kind::PlainFile;
    size_t file = 0;  // in the dispatch's files
    DirTaskEntry entry{};
};

// The record of a plain file in the task entry: at its place, unless the
// files were sorted meanwhile.
const TransferFile* plainFileOf(const TaskEntry& entry, const DispatchedFile& file) {
    if (file.index < entry.files.size() && entry.files[file.index].uid == file.fid) {
        return &entry.files[file.index];
    }
    const auto it = std::find_if(entry.files.begin(), entry.files.end(),
                                 [&file](const TransferFile& f) { return f.uid == file.fid; });
    return it != entry.files.end() ? &*it : nullptr;
}

class ReceiveDispatch : public std::enable_shared_from_this<ReceiveDispatch> {
public:
    ReceiveDispatch(const ReceiveRun& run, std::vector<DispatchedFile> files)
        : m_run(run), m_files(std::move(files)), m_folders(m_files.size()) {}

    void feed() {
        std::lock_guard lock(m_mutex);
        feedLocked();
    }

private:
    // Posts as many jobs as the pool may run beside the run's unended ones.
    void feedLocked();
    // Makes the folder's failed entries pending again and places its
    // cursor; false (the folder committed as failed) when its database
    // fails.
    bool reachFolder(size_t file);
    // Plans up to `room` jobs of the folder; false once it has nothing more
    // to start (it failed, or nothing is pending and no job of it runs).
    bool takeFromFolder(size_t file, size_t room, std::vector<PlannedJob>& planned);
    void post(std::vector<PlannedJob>& planned, int32_t maxThreads);
    // How a file of the run starts: each posts one job on the pool, owned by
    // the run's handle; false when there is nothing to post. A plain file's
    // download, a folder level's listing, a folder entry's download.
    bool startRecvFile(const TaskLock& held, const TaskEntry& entry, size_t file,
                       int32_t maxThreads);
    bool startRecvDir(const TaskLock& held, const TaskEntry& entry, size_t file,
                      std::string subpath, int32_t maxThreads);
    bool startRecvDirFile(const TaskLock& held, const TaskEntry& entry, size_t file,
                          DirTaskEntry dirEntry, int32_t maxThreads);
    // Posts `work` as a job of the file on the pool, owned by the run's
    // handle; the dispatch lives as long as the job.
    void postJob(const TaskEntry& entry, size_t file, int32_t maxThreads,
                 std::function<void(MarlquinHttpClient&)> work);
    // Runs a posted job's body; whatever way it ends, the next jobs follow.
    void runJob(size_t file, const std::function<void()>& body);
    void jobEnded(size_t file);

    const ReceiveRun m_run;
    const std::vector<DispatchedFile> m_files;
    std::mutex m_mutex;  // guards everything below
    // By file: the cursor of each folder reached.
    std::vector<std::optional<FolderCursor>> m_folders;
    // The first file not reached yet.
    size_t m_next = 0;
    // The folders reached that may start more, in file order.
    std::vector<size_t> m_openFolders;
    // The run's jobs posted and not ended.
    size_t m_running = 0;
};

void ReceiveDispatch::feedLocked() {
    if (!m_run.isCurrent()) {
        return;
    }
    const int32_t maxThreads = std::max<int32_t>(1, readMaxThreads());
    const size_t window = static_cast<size_t>(maxThreads);
    if (m_running >= window) {
        return;
    }
    const size_t room = window - m_running;
    std::vector<PlannedJob> planned;
    // The folders reached before come first: what their listings add
    // belongs before the files that follow them.
    for (size_t i = 0; i < m_openFolders.size() && planned.size() < room;) {
        if (takeFromFolder(m_openFolders[i], room - planned.size(), planned)) {
            ++i;
        } else {
            m_openFolders.erase(m_openFolders.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    while (planned.size() < room && m_next < m_files.size()) {
        const size_t file = m_next++;
        if (!m_files[file].isFolder) {
            planned.push_back(PlannedJob{PlannedJob::Kind::PlainFile, file});
            ++m_running;
            continue;
        }
        if (reachFolder(file) && takeFromFolder(file, room - planned.size(), planned)) {
            m_openFolders.push_back(file);
        }
    }
    post(planned, maxThreads);
}

bool ReceiveDispatch::reachFolder(size_t file) {
    const TransferFile& folder = m_files[file].folder;
    FolderCursor cursor;
    cursor.db = folderDatabase(m_run.key, folder.uid);
    if (!cursor.db->resetFailed() || !cursor.db->lastRow(cursor.rowsAtStart)) {
        commitFolderDbFailure(*cursor.db, m_run, folder.uid);
        return false;
    }
    cursor.lastRow = cursor.rowsAtStart;
    if (!readAhead(cursor)) {
        commitFolderDbFailure(*cursor.db, m_run, folder.uid);
        return false;
    }
    // Never listed, or nothing left: the listing of the top level adds
    // what is missing, and a folder complete already is reported so.
    cursor.listTop = cursor.ahead.empty();
    m_folders[file] = std::move(cursor);
    return true;
}

bool ReceiveDispatch::takeFromFolder(size_t file, size_t room, std::vector<PlannedJob>& planned) {
    FolderCursor& cursor = *m_folders[file];
    // A folder that failed lists and pulls nothing more until the task
    // starts again; its pending entries wait for that start.
    if (cursor.db->readContext().failed != 0) {
        return false;
    }
    size_t taken = 0;
    if (cursor.listTop) {
        cursor.listTop = false;
        planned.push_back(PlannedJob{PlannedJob::Kind::Listing, file});
        ++taken;
    }
    while (taken < room) {
        if (cursor.ahead.empty() && !readAhead(cursor)) {
            commitFolderDbFailure(*cursor.db, m_run, m_files[file].folder.uid);
            return false;
        }
        if (cursor.ahead.empty()) {
            break;
        }
        DirTaskEntry& entry = cursor.ahead.front();
        const PlannedJob::Kind kind =
            entry.isdir ? PlannedJob::Kind::Listing : PlannedJob::Kind::Entry;
        planned.push_back(PlannedJob{kind, file, std::move(entry)});
        cursor.ahead.pop_front();
        ++taken;
    }
    cursor.running += taken;
    m_running += taken;
    // While a job of the folder runs, a listing may still add entries.
    return cursor.running > 0 || !cursor.ahead.empty();
}

void ReceiveDispatch::post(std::vector<PlannedJob>& planned, int32_t maxThreads) {
    if (planned.empty()) {
        return;
    }
    TaskLock lock(m_run.owner->table());
    const TaskEntry* entry = isCurrentRun(lock, m_run) ? findTaskEntry(lock, m_run.key) : nullptr;
    for (PlannedJob& job : planned) {
        bool posted = false;
        if (entry != nullptr) {
            switch (job.kind) {
                case PlannedJob::Kind::PlainFile:
                    posted = startRecvFile(lock, *entry, job.file, maxThreads);
                    break;
                case PlannedJob::Kind::Listing:
                    posted = startRecvDir(lock, *entry, job.file, std::move(job.entry.subpath),
                                          maxThreads);
                    break;
                case PlannedJob::Kind::Entry:
                    posted =
                        startRecvDirFile(lock, *entry, job.file, std::move(job.entry), maxThreads);
                    break;
            }
        }
        if (!posted) {
            // Not posted, so it never ends: its place goes back.
            --m_running;
            if (m_folders[job.file]) {
                --m_folders[job.file]->running;
            }
        }
    }
}

bool ReceiveDispatch::startRecvFile(const TaskLock& /*held*/, const TaskEntry& entry, size_t file,
                                    int32_t maxThreads) {
    const TransferFile* record = plainFileOf(entry, m_files[file]);
    if (record == nullptr) {
        return false;
    }
    postJob(entry, file, maxThreads, [this, record = *record](MarlquinHttpClient& client) {
        receivePlainFile(client, m_run, record);
    });
    return true;
}

bool ReceiveDispatch::startRecvDir(const TaskLock& /*held*/, const TaskEntry& entry, size_t file,
                                   std::string subpath, int32_t maxThreads) {
    postJob(entry, file, maxThreads,
            [this, file, subpath = std::move(subpath)](MarlquinHttpClient& client) {
                listFolderLevel(client, m_run, m_files[file].folder, subpath);
            });
    return true;
}

bool ReceiveDispatch::startRecvDirFile(const TaskLock& /*held*/, const TaskEntry& entry,
                                       size_t file, DirTaskEntry dirEntry, int32_t maxThreads) {
    postJob(entry, file, maxThreads,
            [this, file, dirEntry = std::move(dirEntry)](MarlquinHttpClient& client) {
                downloadFolderEntry(client, m_run, m_files[file].folder, dirEntry);
            });
    return true;
}

void ReceiveDispatch::postJob(const TaskEntry& entry, size_t file, int32_t maxThreads,
                              std::function<void(MarlquinHttpClient&)> work) {
    m_run.owner->clientPool().post(
        entry.handler,
        [self = shared_from_this(), file, work = std::move(work)](MarlquinHttpClient* client) {
            self->runJob(file, [&] { work(*client); });
        },
        maxThreads);
}

void ReceiveDispatch::runJob(size_t file, const std::function<void()>& body) {
    struct Ended {
        ReceiveDispatch& dispatch;
        size_t file;
        ~Ended() { dispatch.jobEnded(file); }
    } ended{*this, file};
    body();
}

void ReceiveDispatch::jobEnded(size_t file) {
    std::lock_guard lock(m_mutex);
    --m_running;
    if (m_folders[file]) {
        --m_folders[file]->running;
    }
    feedLocked();
}

}  // namespace

void dispatchRunFiles(const ReceiveRun& run, std::vector<DispatchedFile> files) {
    std::make_shared<ReceiveDispatch>(run, std::move(files))->feed();
}
