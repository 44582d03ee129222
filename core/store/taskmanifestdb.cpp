/*
 * Keeps one task's manifest in SQLite: one task-table row plus one file-table row per file, joined
 * by tid. Every public method first calls open(), which passes kCreateScript to openStoreDatabase,
 * and then runs its statements on m_db. setTask checks the file ids and then writes all rows in
 * one transaction through writeRows. The readers map rows back to TransferTask and TransferFile
 * records, and readTask takes the task's counts from countByStatus. A failure leaves either the
 * library's message or the method's own message in m_lastError.
 */
#include "core/store/taskmanifestdb.h"

#include "core/store/sqlite3command.h"
#include "core/store/sqlite3cursor.h"
#include "core/store/storeopen.h"

#include <sqlite3.h>

#include <set>

namespace {

// The schema for a new manifest: the file table is indexed on tid, and the script switches the
// database to write-ahead logging. status, offset and total become 0 when a row leaves them out.
constexpr const char* kCreateScript =
    "create table task (uid VARCHAR PRIMARY KEY, ip VARCHAR, port INTEGER, pwd VARCHAR, "
    "remote_uid VARCHAR, remote_name VARCHAR, remote_type VARCHAR, local_uid VARCHAR, "
    "from_me INTEGER NOT NULL DEFAULT 0, started INTEGER NOT NULL DEFAULT 0, root VARCHAR, "
    "created INTEGER NOT NULL DEFAULT 0);"
    "create table file (uid VARCHAR PRIMARY KEY, tid VARCHAR NOT NULL, shareid VARCHAR, "
    "status INTEGER NOT NULL DEFAULT 0, error VARCHAR, uri VARCHAR NOT NULL, "
    "root VARCHAR NOT NULL, thumb VARCHAR, offset INTEGER NOT NULL DEFAULT 0, "
    "total INTEGER NOT NULL DEFAULT 0, save_path VARCHAR, file_name VARCHAR, mime VARCHAR);"
    "create index idx_file_tid on file(tid);"
    "PRAGMA journal_mode=WAL;";

// The column names must match kCreateScript, because readTask reads the same names back.
SqlColumnMap taskRow(const TransferTask& task) {
    return {
        {SqlName("uid"), SqlColumnValue(task.uid)},
        {SqlName("ip"), SqlColumnValue(task.ip)},
        {SqlName("port"), SqlColumnValue(task.port)},
        {SqlName("pwd"), SqlColumnValue(task.pwd)},
        {SqlName("remote_uid"), SqlColumnValue(task.remote_uid)},
        {SqlName("remote_name"), SqlColumnValue(task.remote_name)},
        {SqlName("remote_type"), SqlColumnValue(task.remote_type)},
        {SqlName("local_uid"), SqlColumnValue(task.local_uid)},
        {SqlName("from_me"), SqlColumnValue(task.from_me)},
        {SqlName("started"), SqlColumnValue(task.started)},
        {SqlName("root"), SqlColumnValue(task.root)},
        {SqlName("created"), SqlColumnValue(task.created)},
    };
}

// The row's `tid` is always the owning task's id, whatever the record says.
SqlColumnMap fileRow(const std::string& tid, const TransferFile& file) {
    // status, error and offset come from the record's st part, so the row stores the file's
    // progress as of this write.
    return {
        {SqlName("uid"), SqlColumnValue(file.uid)},
        {SqlName("tid"), SqlColumnValue(tid)},
        {SqlName("shareid"), SqlColumnValue(file.shareid)},
        {SqlName("status"), SqlColumnValue(file.st.status)},
        {SqlName("error"), SqlColumnValue(file.st.error)},
        {SqlName("uri"), SqlColumnValue(file.uri)},
        {SqlName("root"), SqlColumnValue(file.root)},
        {SqlName("thumb"), SqlColumnValue(file.thumb)},
        {SqlName("offset"), SqlColumnValue(file.st.offset)},
        {SqlName("total"), SqlColumnValue(file.total)},
        {SqlName("save_path"), SqlColumnValue(file.save_path)},
        {SqlName("file_name"), SqlColumnValue(file.file_name)},
        {SqlName("mime"), SqlColumnValue(file.mime)},
    };
}

// The reverse of fileRow. tid comes from the stored row, so it is the id of the task the row was
// written under; the st fields that have no column are not filled here.
TransferFile fileFromRow(Sqlite3Cursor& row) {
    TransferFile file;
    file.uid = row.getText("uid");
    file.tid = row.getText("tid");
    file.shareid = row.getText("shareid");
    file.root = row.getText("root");
    file.uri = row.getText("uri");
    file.thumb = row.getText("thumb");
    file.save_path = row.getText("save_path");
    file.file_name = row.getText("file_name");
    file.mime = row.getText("mime");
    file.st.status = row.getInt("status");
    file.st.error = row.getText("error");
    file.st.offset = row.getInt64("offset");
    file.total = row.getInt64("total");
    return file;
}

// The ids name rows and status files, so an empty one or one used twice
// would silently merge records.
const char* fileIdProblem(const std::vector<TransferFile>& files) {
    // Stops at the first problem in list order. For ids "a", "", "a" the result is "Invalid file
    // ID." at the second entry; for "a", "b", "a" it is "Duplicate file ID." at the third. An
    // empty list gives nullptr.
    std::set<std::string> seen;
    for (const TransferFile& file : files) {
        if (file.uid.empty()) {
            return "Invalid file ID.";
        }
        if (!seen.insert(file.uid).second) {
            return "Duplicate file ID.";
        }
    }
    return nullptr;
}

}  // namespace

bool TaskManifestDb::open() {
    return openStoreDatabase(m_db, m_path, kCreateScript, m_lastError, m_access);
}

int TaskManifestDb::failWithDbError() {
    m_lastError = m_db.lastError();
    return -1;
}

bool TaskManifestDb::setTask(const TransferTask& task, const std::vector<TransferFile>& files) {
    // The list is refused before any database work is done.
    if (const char* problem = fileIdProblem(files)) {
        m_lastError = problem;
        return false;
    }
    if (!open()) {
        return false;
    }
    // begin must come before writeRows, so that a failed REPLACE can be undone by rollback and the
    // manifest keeps its earlier contents.
    m_db.begin();
    if (!writeRows(task, files)) {
        m_db.rollback();
        return false;
    }
    // A commit lost to a full disk or an I/O error must not be reported as stored.
    if (!m_db.commit()) {
        failWithDbError();
        m_db.rollback();
        return false;
    }
    return true;
}

bool TaskManifestDb::writeRows(const TransferTask& task, const std::vector<TransferFile>& files) {
    Sqlite3Command taskCommand;
    // REPLACE INTO overwrites the row that has the same uid primary key, so writing a task again
    // updates its row in place; a stored file row whose uid is not in `files` is not touched.
    Sqlite3DB::insertFromJson(taskRow(task), taskCommand, "task", "REPLACE INTO");
    if (!m_db.execute(taskCommand)) {
        failWithDbError();
        return false;
    }
    for (const TransferFile& file : files) {
        Sqlite3Command fileCommand;
        Sqlite3DB::insertFromJson(fileRow(task.uid, file), fileCommand, "file", "REPLACE INTO");
        if (!m_db.execute(fileCommand)) {
            failWithDbError();
            return false;
        }
    }
    return true;
}

int TaskManifestDb::readTask(TransferTask& task) {
    if (!open()) {
        return -1;
    }
    Sqlite3Cursor row;
    // Only the first task row is read. A result of 1 or 0 is returned as it is, and a negative one
    // becomes -1 with the library's message.
    const int found = m_db.queryFirstRow(Sqlite3Command("select * from task limit 1"), row);
    if (found != 1) {
        return found < 0 ? failWithDbError() : 0;
    }
    task.uid = row.getText("uid");
    task.ip = row.getText("ip");
    task.pwd = row.getText("pwd");
    task.remote_uid = row.getText("remote_uid");
    task.remote_name = row.getText("remote_name");
    task.remote_type = row.getText("remote_type");
    task.local_uid = row.getText("local_uid");
    task.root = row.getText("root");
    task.port = row.getInt("port");
    task.from_me = row.getInt("from_me");
    task.started = row.getInt("started");
    task.created = row.getInt64("created");
    // These counts come from the file rows; TransferTaskDb::task may then replace them with the
    // task's status file.
    task.st = countByStatus();
    return 1;
}

TransferTaskStatus TaskManifestDb::countByStatus() {
    TransferTaskStatus counts;
    if (!open()) {
        return counts;
    }
    Sqlite3Cursor row;
    // One row per distinct status with its count. For example, (0, 2), (2, 3), (-1, 1) give total
    // 6, successes 3 and failed 1; status 0 counts only in total.
    if (!m_db.query("select status, count(*) as total from file group by status", row)) {
        failWithDbError();
        return counts;
    }
    while (row.next()) {
        const int32_t status = row.getInt("status");
        const int32_t count = row.getInt("total");
        counts.total += count;
        if (status >= 1) {
            counts.successes += count;
        } else if (status < 0) {
            counts.failed += count;
        }
    }
    // A step error part way through drops the partial sums, so the caller never gets counts for
    // only some of the statuses.
    if (row.failed()) {
        failWithDbError();
        return TransferTaskStatus{};
    }
    return counts;
}

int TaskManifestDb::readFiles(std::vector<TransferFile>& files) {
    if (!open()) {
        return -1;
    }
    Sqlite3Cursor row;
    if (!m_db.query("select * from file", row)) {
        return failWithDbError();
    }
    // Rows are collected in a local vector and reach `files` only after the cursor ended without
    // error, which leaves the caller's vector untouched on -1.
    std::vector<TransferFile> read;
    while (row.next()) {
        read.push_back(fileFromRow(row));
    }
    if (row.failed()) {
        return failWithDbError();
    }
    files = std::move(read);
    return 1;
}

int TaskManifestDb::readFile(const std::string& fid, TransferFile& file) {
    if (!open()) {
        return -1;
    }
    Sqlite3Command command("select * from file where uid=?");
    command.addText(fid);
    Sqlite3Cursor row;
    const int found = m_db.queryFirstRow(command, row);
    if (found != 1) {
        return found < 0 ? failWithDbError() : 0;
    }
    file = fileFromRow(row);
    return 1;
}

bool TaskManifestDb::updateServer(const std::string& ip, int32_t port, const std::string& pwd) {
    if (!open()) {
        return false;
    }
    // There is no where clause, so every task row of the manifest gets the new address, port and
    // password.
    Sqlite3Command command("update task set ip=?, port=?, pwd=?");
    command.addText(ip);
    command.addInt(port);
    command.addText(pwd);
    if (!m_db.execute(command)) {
        m_lastError = "Update task server information failed. " + m_db.lastError();
        return false;
    }
    return true;
}

bool TaskManifestDb::updateFilePlace(const std::string& fid, const std::string& savePath,
                                     const std::string& fileName) {
    if (!open()) {
        return false;
    }
    Sqlite3Command command("update file set save_path=?, file_name=? where uid=?");
    command.addText(savePath);
    command.addText(fileName);
    command.addText(fid);
    if (!m_db.execute(command)) {
        failWithDbError();
        return false;
    }
    // uid is the primary key, so at most one row can change. 0 changes means no row had the id,
    // which a successful execute alone does not reveal.
    if (sqlite3_changes(m_db.handle()) != 1) {
        m_lastError = "No such file.";
        return false;
    }
    return true;
}
