#pragma once

#include "core/records/transferfile.h"
#include "core/store/dirtaskentry.h"
#include "core/store/sqlite3db.h"
#include "core/store/storeopen.h"
#include "core/store/transfertaskdb.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The progress database of one folder item of a task (<file id>.dirdb in the
// task directory): one row per entry of the folder and one context row that
// a trigger keeps summed up, so the whole folder reports as one file status.
//
// Threads: one object, held through a shared pointer, is meant to be shared
// by every job that works on the folder; all operations may be called on
// several threads at once. Writes hold the object's lock, so the first open
// happens once and `lastError` is never torn. The reads a job starts with
// (beginJob, readEntry) go through a second connection of their own, which
// reads the last commit while a write is under way instead of waiting for
// it; should that connection fail, they read under the lock.
class Sqlite3Cursor;

class TaskDirFileDb {
public:
    struct Context {
        bool done = false;  // no entry is pending
        int64_t finished = 0;
        int32_t failed = 0;
        int64_t dt = 0;
        std::string error;
        std::string desc;

        TransferFileStatus toFileStatus() const;
    };

    // An empty path is refused by every operation (see taskDirFileDbPath).
    explicit TaskDirFileDb(std::string path, StoreAccess access = StoreAccess::ReadWrite)
        : m_path(std::move(path)), m_access(access) {}

    bool open();
    // Inserts the entries whose subpath is not stored yet; stored rows keep
    // their state. One transaction: a failure inserts none of them, and so
    // does passing `maxEntries` rows in all ("The folder holds more than
    // <maxEntries> entries.").
    bool addEntries(const std::vector<DirTaskEntry>& entries,
                    int64_t maxEntries = std::numeric_limits<int64_t>::max());
    // 1 stored, 0 not, -1 failure.
    int entryExists(const std::string& subpath);
    // The stored row of `subpath`: 1 found, 0 not stored, -1 failure;
    // `entry` is left untouched unless found.
    int readEntry(const std::string& subpath, DirTaskEntry& entry);
    // The pending entries in byte order of their paths; `entries` is left
    // untouched on failure.
    bool pendingEntries(std::vector<DirTaskEntry>& entries);
    // Calls `fn` with each file entry that is done, in byte order of the
    // paths, holding the object's lock: `fn` must not call the object.
    bool forEachFinishedFile(const std::function<void(const DirTaskEntry&)>& fn);
    // The same with every file entry, whatever its status, in no order.
    bool forEachFile(const std::function<void(const DirTaskEntry&)>& fn);

    // A pending entry with the row it is stored in: rows grow in the order
    // the entries were added, and an entry keeps its row.
    struct PendingEntry {
        int64_t row = 0;
        DirTaskEntry entry;
    };
    // The row of the entry added last, 0 when there is none: entries added
    // from now on are stored past it.
    bool lastRow(int64_t& row);
    // The pending entries a few at a time, so that a folder of a million of
    // them is never held at once; `entries` is left untouched on failure.
    // Up to `limit` pending entries stored at or before row `upToRow` whose
    // paths come after `afterPath`, in byte order of their paths.
    bool pendingEntriesByPath(int64_t upToRow, const std::string& afterPath, size_t limit,
                              std::vector<PendingEntry>& entries);
    // Up to `limit` pending entries stored after row `afterRow`, in the
    // order they were added.
    bool pendingEntriesAfterRow(int64_t afterRow, size_t limit, std::vector<PendingEntry>& entries);
    // Without an offset, the entry's offset (and so the folder's byte count)
    // stays as it is. With `contextAfter`, a successful update gives the
    // context as it stood right after it was written (with updates of other
    // threads written in the same transaction).
    bool setEntryStatus(const std::string& subpath, int32_t status, std::optional<int64_t> offset,
                        const std::string& error, Context* contextAfter = nullptr);
    bool setDesc(const std::string& desc);
    bool setDt(int64_t seconds);
    // Failed entries become pending again; offsets and the byte count stay,
    // so a retried entry continues where it stopped.
    bool resetFailed();
    // A database that cannot be read gives `failed` 1 and the reason.
    Context readContext();
    // The start of a job of the folder: readContext, then, unless the
    // context holds a failure, `desc` becomes the folder's description. It
    // is written with the next setEntryStatus or setDt, in that write's
    // transaction (a folder's jobs start thousands of times, each a write of
    // its own otherwise); readContext sees it at once.
    Context beginJob(const std::string& desc);

    const std::string& path() const { return m_path; }
    std::string lastError() const;

private:
    bool openLocked();
    // 1 with `row` on the entry's row, 0 not stored, -1 failure.
    int findEntryLocked(const std::string& subpath, Sqlite3Cursor& row);
    // The reading connection, opened on first use once the file exists;
    // m_readMutex is held.
    bool openReaderLocked();
    // The description a job's start left to be written, if any.
    std::optional<std::string> unwrittenDesc() const;
    // A write took `written` in: it is no longer waiting, unless a job's
    // start has left another one meanwhile.
    void descWritten(const std::optional<std::string>& written);
    int entryExistsLocked(const std::string& subpath);
    // Runs the query and calls `fn` with each row it selects.
    bool eachRowLocked(const Sqlite3Command& query, const std::function<void(Sqlite3Cursor&)>& fn);
    bool pendingEntriesLocked(const Sqlite3Command& query, std::vector<PendingEntry>& entries);
    bool insertNewEntriesLocked(const std::vector<DirTaskEntry>& entries);
    bool withinEntryLimitLocked(int64_t maxEntries);
    bool executeLocked(const Sqlite3Command& command);
    Context readContextLocked();
    struct QueuedUpdate;
    bool writeUpdateLocked(const QueuedUpdate& update);
    // Writes the batch and sets each update's answer and the context after
    // it; the caller marks them done.
    void writeUpdatesLocked(const std::vector<QueuedUpdate*>& batch);

    // The description of the latest job's start, until a write takes it in;
    // guarded by m_descMutex, which is taken last and held only to copy or
    // set it.
    std::optional<std::string> m_unwrittenDesc;
    mutable std::mutex m_descMutex;
    mutable std::mutex m_mutex;
    // Entry updates waiting for the write under way; m_queueMutex guards
    // them and m_writing and is never held while m_mutex is taken.
    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::vector<QueuedUpdate*> m_queued;
    bool m_writing = false;
    Sqlite3DB m_db;
    // Set once m_db has opened (and so made) the file: the reader never
    // opens a file that is still being made.
    std::atomic<bool> m_writerOpened{false};
    // Guards m_reader, which is closed before m_db.
    std::mutex m_readMutex;
    Sqlite3DB m_reader;
    std::string m_path;
    StoreAccess m_access = StoreAccess::ReadWrite;
    std::string m_lastError;
};

// The path of the database of folder item `fid` of task `tid` in the store
// of `direction`; making the store creates its directory when it is
// missing. Ids that are not well-formed give the empty path, which every
// operation refuses, so nothing is ever made outside the task.
std::string taskDirFileDbPath(const std::string& tid, TransferTaskDb::Direction direction,
                              const std::string& fid);
// The same in `store`, e.g. one that holds a task set aside for deletion.
std::string taskDirFileDbPath(const TransferTaskDb& store, const std::string& tid,
                              const std::string& fid);
// The database at that path; nothing is opened yet.
std::shared_ptr<TaskDirFileDb> makeTaskDirFileDb(const std::string& tid,
                                                 TransferTaskDb::Direction direction,
                                                 const std::string& fid);
