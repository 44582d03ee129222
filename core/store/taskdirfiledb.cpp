#include "core/store/taskdirfiledb.h"

#include "core/store/sqlite3command.h"
#include "core/store/sqlite3cursor.h"
#include "core/store/storeopen.h"
#include "core/util/idcheck.h"
#include "core/util/stringutil.h"

namespace {

constexpr const char* kCreateScript =
    "create table context (finished INTEGER NOT NULL DEFAULT 0, failed INTEGER NOT NULL "
    "DEFAULT 0, error VARCHAR, desc VARCHAR, dt INTEGER);"
    "insert into context(finished) values(0);"
    "create table dirtask (subpath VARCHAR PRIMARY KEY, isdir INTEGER, status INTEGER, "
    "total INTEGER, offset INTEGER, error VARCHAR);"
    "create index idx_dirtask_status on dirtask(status);"
    "CREATE TRIGGER IF NOT EXISTS dirtask_update_trigger AFTER UPDATE OF status,offset ON "
    "dirtask BEGIN UPDATE context SET finished = finished + (NEW.offset - OLD.offset); "
    "UPDATE context SET failed = failed + 1, error = NEW.error where NEW.status < 0 and "
    "OLD.status >= 0; END;"
    "PRAGMA journal_mode=WAL;";

constexpr const char* kInvalidIds = "Invalid task or file ID.";

// The tables, index and trigger the creation script makes.
constexpr const char* kCountSchemaObjects =
    "select count(*) as found from sqlite_master where name in ('context', 'dirtask', "
    "'idx_dirtask_status', 'dirtask_update_trigger')";
constexpr int kSchemaObjects = 4;

// True only for a database that reads and lacks part of its schema.
bool lacksSchema(Sqlite3DB& db) {
    Sqlite3Cursor row;
    return db.queryFirstRow(Sqlite3Command(kCountSchemaObjects), row) == 1 &&
           row.getInt("found") < kSchemaObjects;
}

DirTaskEntry entryFromRow(Sqlite3Cursor& row) {
    DirTaskEntry entry;
    entry.subpath = row.getText("subpath");
    entry.isdir = row.getInt("isdir") != 0;
    entry.status = row.getInt("status");
    entry.total = row.getInt64("total");
    entry.offset = row.getInt64("offset");
    entry.error = row.getText("error");
    return entry;
}

int selectEntry(Sqlite3DB& db, const std::string& subpath, Sqlite3Cursor& row) {
    Sqlite3Command command("select * from dirtask where subpath=?");
    command.addText(subpath);
    return db.queryFirstRow(command, row);
}

// The context as `db` reads it; none when it cannot be read.
std::optional<TaskDirFileDb::Context> selectContext(Sqlite3DB& db) {
    // One row also when the context row is missing (its columns then NULL).
    Sqlite3Cursor row;
    const int found = db.queryFirstRow(
        Sqlite3Command("select exists(select 1 from dirtask where status=0) as pending, context.* "
                       "from (select 1) left join context limit 1"),
        row);
    if (found != 1) {
        return std::nullopt;
    }
    TaskDirFileDb::Context context;
    context.done = row.getInt("pending") == 0;
    context.finished = row.getInt64("finished");
    context.failed = row.getInt("failed");
    context.error = row.getText("error");
    context.desc = row.getText("desc");
    context.dt = row.getInt64("dt");
    return context;
}

}  // namespace

TransferFileStatus TaskDirFileDb::Context::toFileStatus() const {
    TransferFileStatus st;
    if (failed != 0) {
        st.status = TransferFileStatus::kFailed;
        st.error = error;
    } else {
        st.status = done ? TransferFileStatus::kDone : TransferFileStatus::kRunning;
    }
    st.offset = finished;
    st.desc = desc;
    return st;
}

std::string TaskDirFileDb::lastError() const {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

bool TaskDirFileDb::openLocked() {
    if (m_path.empty()) {
        m_lastError = kInvalidIds;
        return false;
    }
    if (m_db.isOpen()) {
        return true;
    }
    if (m_access == StoreAccess::Snapshot) {
        return openStoreDatabase(m_db, m_path, kCreateScript, m_lastError, m_access);
    }
    if (!openStoreDatabase(m_db, m_path, kCreateScript, m_lastError)) {
        return false;
    }
    if (lacksSchema(m_db)) {
        // Cut while it was made by a version that ran the script statement
        // by statement: it never held an entry, so it is made anew, and the
        // start that finds it empty lists the folder again.
        m_db.close();
        Sqlite3DB::removeFiles(m_path);
        if (!openStoreDatabase(m_db, m_path, kCreateScript, m_lastError)) {
            return false;
        }
    }
    // A folder's entries commit several times each, thousands per folder. In
    // WAL mode a commit then no longer waits for the disk: it stays atomic
    // and survives the process dying; only a system crash may lose the last
    // commits, and those entries are fetched again.
    m_db.exec("PRAGMA synchronous=NORMAL;");
    m_writerOpened.store(true);
    return true;
}

bool TaskDirFileDb::open() {
    std::lock_guard lock(m_mutex);
    return openLocked();
}

bool TaskDirFileDb::executeLocked(const Sqlite3Command& command) {
    if (!m_db.execute(command)) {
        m_lastError = m_db.lastError();
        return false;
    }
    return true;
}

int TaskDirFileDb::findEntryLocked(const std::string& subpath, Sqlite3Cursor& row) {
    if (!openLocked()) {
        return -1;
    }
    const int found = selectEntry(m_db, subpath, row);
    if (found < 0) {
        m_lastError = m_db.lastError();
    }
    return found;
}

int TaskDirFileDb::entryExistsLocked(const std::string& subpath) {
    Sqlite3Cursor row;
    return findEntryLocked(subpath, row);
}

int TaskDirFileDb::entryExists(const std::string& subpath) {
    std::lock_guard lock(m_mutex);
    return entryExistsLocked(subpath);
}

bool TaskDirFileDb::addEntries(const std::vector<DirTaskEntry>& entries, int64_t maxEntries) {
    std::lock_guard lock(m_mutex);
    if (!openLocked()) {
        return false;
    }
    // A listing can hold thousands of entries: one transaction instead of a
    // journal commit per row.
    if (!m_db.begin()) {
        m_lastError = m_db.lastError();
        return false;
    }
    if (!insertNewEntriesLocked(entries) || !withinEntryLimitLocked(maxEntries)) {
        m_db.rollback();
        return false;
    }
    if (!m_db.commit()) {
        m_lastError = m_db.lastError();
        m_db.rollback();
        return false;
    }
    return true;
}

bool TaskDirFileDb::insertNewEntriesLocked(const std::vector<DirTaskEntry>& entries) {
    for (const DirTaskEntry& entry : entries) {
        const int exists = entryExistsLocked(entry.subpath);
        if (exists < 0) {
            return false;
        }
        if (exists == 1) {
            continue;
        }
        const SqlColumnMap row = {
            {SqlName("error"), SqlColumnValue(entry.error)},
            {SqlName("isdir"), SqlColumnValue(int32_t{entry.isdir ? 1 : 0})},
            {SqlName("offset"), SqlColumnValue(entry.offset)},
            {SqlName("status"), SqlColumnValue(entry.status)},
            {SqlName("subpath"), SqlColumnValue(entry.subpath)},
            {SqlName("total"), SqlColumnValue(entry.total)},
        };
        Sqlite3Command command;
        Sqlite3DB::insertFromJson(row, command, "dirtask", "INSERT INTO");
        if (!executeLocked(command)) {
            return false;
        }
    }
    return true;
}

bool TaskDirFileDb::withinEntryLimitLocked(int64_t maxEntries) {
    Sqlite3Cursor row;
    if (m_db.queryFirstRow(Sqlite3Command("select count(*) as entries from dirtask"), row) != 1) {
        m_lastError = m_db.lastError();
        return false;
    }
    if (row.getInt64("entries") > maxEntries) {
        m_lastError = stringFormat("The folder holds more than %lld entries.",
                                   static_cast<long long>(maxEntries));
        return false;
    }
    return true;
}

bool TaskDirFileDb::openReaderLocked() {
    if (m_reader.isOpen()) {
        return true;
    }
    // Never creates the file: that is the writing connection's, with its script.
    return m_writerOpened.load() && m_reader.open(m_path, "", Sqlite3DB::kOpenReadWrite);
}

int TaskDirFileDb::readEntry(const std::string& subpath, DirTaskEntry& entry) {
    {
        std::lock_guard read(m_readMutex);
        Sqlite3Cursor row;
        const int found = openReaderLocked() ? selectEntry(m_reader, subpath, row) : -1;
        if (found >= 0) {
            if (found == 1) {
                entry = entryFromRow(row);
            }
            return found;
        }
    }
    // Read again under the lock, which also keeps the reason of a failure.
    std::lock_guard lock(m_mutex);
    Sqlite3Cursor row;
    const int found = findEntryLocked(subpath, row);
    if (found == 1) {
        entry = entryFromRow(row);
    }
    return found;
}

bool TaskDirFileDb::eachRowLocked(const Sqlite3Command& query,
                                  const std::function<void(Sqlite3Cursor&)>& fn) {
    if (!openLocked()) {
        return false;
    }
    Sqlite3Cursor row;
    if (!m_db.query(query, row)) {
        m_lastError = m_db.lastError();
        return false;
    }
    while (row.next()) {
        fn(row);
    }
    if (row.failed()) {
        m_lastError = m_db.lastError();
        return false;
    }
    return true;
}

bool TaskDirFileDb::pendingEntries(std::vector<DirTaskEntry>& entries) {
    std::lock_guard lock(m_mutex);
    std::vector<DirTaskEntry> read;
    if (!eachRowLocked(Sqlite3Command("select * from dirtask where status=0 order by subpath asc"),
                       [&read](Sqlite3Cursor& row) { read.push_back(entryFromRow(row)); })) {
        return false;
    }
    entries = std::move(read);
    return true;
}

bool TaskDirFileDb::forEachFinishedFile(const std::function<void(const DirTaskEntry&)>& fn) {
    std::lock_guard lock(m_mutex);
    return eachRowLocked(
        Sqlite3Command("select * from dirtask where status=1 and isdir=0 order by subpath asc"),
        [&fn](Sqlite3Cursor& row) { fn(entryFromRow(row)); });
}

bool TaskDirFileDb::forEachFile(const std::function<void(const DirTaskEntry&)>& fn) {
    std::lock_guard lock(m_mutex);
    return eachRowLocked(Sqlite3Command("select * from dirtask where isdir=0"),
                         [&fn](Sqlite3Cursor& row) { fn(entryFromRow(row)); });
}

bool TaskDirFileDb::lastRow(int64_t& row) {
    std::lock_guard lock(m_mutex);
    std::optional<int64_t> last;
    if (!eachRowLocked(Sqlite3Command("select ifnull(max(rowid), 0) as last_row from dirtask"),
                       [&last](Sqlite3Cursor& found) { last = found.getInt64("last_row"); })) {
        return false;
    }
    row = last.value_or(0);
    return true;
}

bool TaskDirFileDb::pendingEntriesLocked(const Sqlite3Command& query,
                                         std::vector<PendingEntry>& entries) {
    std::vector<PendingEntry> read;
    if (!eachRowLocked(query, [&read](Sqlite3Cursor& row) {
            read.push_back(PendingEntry{row.getInt64("entry_row"), entryFromRow(row)});
        })) {
        return false;
    }
    entries = std::move(read);
    return true;
}

// In both reads "+status" keeps SQLite from walking the index of the
// statuses: the path's (or the row's) order is the one that lets each read
// start where the last one ended instead of sorting every pending entry.
bool TaskDirFileDb::pendingEntriesByPath(int64_t upToRow, const std::string& afterPath,
                                         size_t limit, std::vector<PendingEntry>& entries) {
    Sqlite3Command query(
        "select rowid as entry_row, * from dirtask where subpath > ? and rowid <= ? and "
        "+status = 0 order by subpath asc limit ?");
    query.addText(afterPath);
    query.addInt64(upToRow);
    query.addInt64(static_cast<int64_t>(limit));
    std::lock_guard lock(m_mutex);
    return pendingEntriesLocked(query, entries);
}

bool TaskDirFileDb::pendingEntriesAfterRow(int64_t afterRow, size_t limit,
                                           std::vector<PendingEntry>& entries) {
    Sqlite3Command query(
        "select rowid as entry_row, * from dirtask where rowid > ? and +status = 0 order by "
        "rowid asc limit ?");
    query.addInt64(afterRow);
    query.addInt64(static_cast<int64_t>(limit));
    std::lock_guard lock(m_mutex);
    return pendingEntriesLocked(query, entries);
}

// One entry update, waiting to go into the database with the others that
// arrive while a write is under way (see setEntryStatus).
struct TaskDirFileDb::QueuedUpdate {
    const std::string& subpath;
    int32_t status;
    std::optional<int64_t> offset;
    const std::string& error;
    bool done = false;
    bool ok = false;
    Context context;
};

bool TaskDirFileDb::setEntryStatus(const std::string& subpath, int32_t status,
                                   std::optional<int64_t> offset, const std::string& error,
                                   Context* contextAfter) {
    // A folder's downloads update an entry once per file, from every worker:
    // updates that queue up while one write is under way go in together, in
    // one transaction, instead of each waiting for a commit of its own.
    QueuedUpdate mine{subpath, status, offset, error, false, false, Context{}};
    std::unique_lock queue(m_queueMutex);
    m_queued.push_back(&mine);
    while (!mine.done) {
        if (m_writing) {
            m_queueChanged.wait(queue);
            continue;
        }
        m_writing = true;
        std::vector<QueuedUpdate*> batch;
        batch.swap(m_queued);
        queue.unlock();
        {
            std::lock_guard lock(m_mutex);
            writeUpdatesLocked(batch);
        }
        queue.lock();
        // Under the queue's lock: the waiting threads read their answers
        // once they see this.
        for (QueuedUpdate* update : batch) {
            update->done = true;
        }
        m_writing = false;
        m_queueChanged.notify_all();
    }
    if (contextAfter != nullptr) {
        *contextAfter = mine.context;
    }
    return mine.ok;
}

bool TaskDirFileDb::writeUpdateLocked(const QueuedUpdate& update) {
    Sqlite3Command command(update.offset
                               ? "update dirtask set status=?, error=?, offset=? where subpath=?"
                               : "update dirtask set status=?, error=? where subpath=?");
    command.addInt(update.status);
    command.addText(update.error);
    if (update.offset) {
        command.addInt64(*update.offset);
    }
    command.addText(update.subpath);
    return executeLocked(command);
}

void TaskDirFileDb::writeUpdatesLocked(const std::vector<QueuedUpdate*>& batch) {
    bool anyWritten = false;
    const std::optional<std::string> desc = unwrittenDesc();
    if (openLocked()) {
        if (batch.size() == 1 && !desc) {
            anyWritten = batch.front()->ok = writeUpdateLocked(*batch.front());
        } else {
            // The description of the latest job's start goes in as well.
            bool ok = m_db.begin();
            for (QueuedUpdate* update : batch) {
                ok = ok && writeUpdateLocked(*update);
            }
            if (ok && desc) {
                Sqlite3Command command("update context set desc=?");
                command.addText(*desc);
                ok = executeLocked(command);
            }
            if (ok && m_db.commit()) {
                descWritten(desc);
                for (QueuedUpdate* update : batch) {
                    update->ok = true;
                }
                anyWritten = true;
            } else {
                m_lastError = m_db.lastError();
                m_db.rollback();
                // One at a time, so each update gets its own answer.
                for (QueuedUpdate* update : batch) {
                    update->ok = writeUpdateLocked(*update);
                    anyWritten = anyWritten || update->ok;
                }
            }
        }
    }
    const Context context = anyWritten ? readContextLocked() : Context{};
    for (QueuedUpdate* update : batch) {
        update->context = context;
    }
}

std::optional<std::string> TaskDirFileDb::unwrittenDesc() const {
    std::lock_guard lock(m_descMutex);
    return m_unwrittenDesc;
}

void TaskDirFileDb::descWritten(const std::optional<std::string>& written) {
    std::lock_guard lock(m_descMutex);
    if (m_unwrittenDesc == written) {
        m_unwrittenDesc.reset();
    }
}

bool TaskDirFileDb::setDesc(const std::string& desc) {
    std::lock_guard lock(m_mutex);
    if (!openLocked()) {
        return false;
    }
    // A job's start that left its description before this one is outdone by it.
    const std::optional<std::string> before = unwrittenDesc();
    Sqlite3Command command("update context set desc=?");
    command.addText(desc);
    if (!executeLocked(command)) {
        return false;
    }
    descWritten(before);
    return true;
}

bool TaskDirFileDb::setDt(int64_t seconds) {
    std::lock_guard lock(m_mutex);
    if (!openLocked()) {
        return false;
    }
    const std::optional<std::string> desc = unwrittenDesc();
    Sqlite3Command command(desc ? "update context set dt=?, desc=?" : "update context set dt=?");
    command.addInt64(seconds);
    if (desc) {
        command.addText(*desc);
    }
    if (!executeLocked(command)) {
        return false;
    }
    descWritten(desc);
    return true;
}

bool TaskDirFileDb::resetFailed() {
    std::lock_guard lock(m_mutex);
    if (!openLocked()) {
        return false;
    }
    const Sqlite3Command entries("update dirtask set status=0, error='' where status<0");
    const Sqlite3Command context("update context set failed=0, error=''");
    return executeLocked(entries) && executeLocked(context);
}

TaskDirFileDb::Context TaskDirFileDb::readContext() {
    std::lock_guard lock(m_mutex);
    return readContextLocked();
}

TaskDirFileDb::Context TaskDirFileDb::beginJob(const std::string& desc) {
    // Every job of the folder starts here: it reads the last commit rather
    // than wait for the write under way.
    std::optional<Context> context;
    {
        std::lock_guard read(m_readMutex);
        if (openReaderLocked()) {
            context = selectContext(m_reader);
        }
    }
    if (!context) {
        std::lock_guard lock(m_mutex);
        context = readContextLocked();
    }
    std::lock_guard lock(m_descMutex);
    if (context->failed == 0) {
        // Written with the next update (see m_unwrittenDesc).
        m_unwrittenDesc = desc;
    }
    if (m_unwrittenDesc) {
        context->desc = *m_unwrittenDesc;
    }
    return *context;
}

TaskDirFileDb::Context TaskDirFileDb::readContextLocked() {
    Context context;
    // An unreadable database must not pass for a finished folder.
    const auto unreadable = [&context](const std::string& error) {
        context.failed = 1;
        context.error = error;
        return context;
    };
    if (!openLocked()) {
        return unreadable(m_lastError);
    }
    std::optional<Context> read = selectContext(m_db);
    if (!read) {
        m_lastError = m_db.lastError();
        return unreadable(m_lastError);
    }
    context = std::move(*read);
    if (const std::optional<std::string> desc = unwrittenDesc()) {
        context.desc = *desc;
    }
    return context;
}

std::string taskDirFileDbPath(const std::string& tid, TransferTaskDb::Direction direction,
                              const std::string& fid) {
    return taskDirFileDbPath(TransferTaskDb(direction), tid, fid);
}

std::string taskDirFileDbPath(const TransferTaskDb& store, const std::string& tid,
                              const std::string& fid) {
    if (!isValidId(tid) || !isValidId(fid)) {
        return "";
    }
    return store.taskDir(tid) + "/" + fid + ".dirdb";
}

std::shared_ptr<TaskDirFileDb> makeTaskDirFileDb(const std::string& tid,
                                                 TransferTaskDb::Direction direction,
                                                 const std::string& fid) {
    return std::make_shared<TaskDirFileDb>(taskDirFileDbPath(tid, direction, fid));
}
