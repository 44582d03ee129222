/*
 * Keeps the list of shared files and folders and an on/off setting in one SQLite database in the
 * app data directory, reached through one process-wide connection. Every public operation takes
 * the same never-freed mutex, opens the connection through openLocked when needed and runs one
 * statement. A failure to open or query shows as false, an untouched output or no change.
 */
#include "core/store/sharefilesdb.h"

#include "core/records/appdatadir.h"
#include "core/store/sqlcolumnvalue.h"
#include "core/store/sqlite3command.h"
#include "core/store/sqlite3cursor.h"
#include "core/store/sqlite3db.h"
#include "core/util/idcheck.h"

#include <cstdio>
#include <mutex>

namespace {

// The setting table holds name/value rows such as "enable"; the index on uri serves
// isFileUriExists.
constexpr const char* kCreateScript =
    "create table setting (name VARCHAR PRIMARY KEY, val VARCHAR);"
    "create table file (uid VARCHAR PRIMARY KEY, uri VARCHAR, mime VARCHAR, name VARCHAR, "
    "thumb VARCHAR, folder int);"
    "create index idx_file_uri on file(uri);"
    "PRAGMA journal_mode=WAL;";

// Held over every operation; never destroyed, like the connection it guards.
std::mutex& shareMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Any nonzero folder value, not only 1, marks a folder.
ShareFile shareFromRow(Sqlite3Cursor& row) {
    ShareFile file;
    file.uid = row.getText("uid");
    file.name = row.getText("name");
    file.uri = row.getText("uri");
    file.mime = row.getText("mime");
    file.thumb = row.getText("thumb");
    file.isFolder = row.getInt("folder") != 0;
    return file;
}

// One text parameter, one step: whether the query yields a row.
bool yieldsRow(Sqlite3DB& db, const char* sql, const std::string& value) {
    // Only a queryFirstRow result of exactly 1 counts as a row.
    Sqlite3Command command(sql);
    command.addText(value);
    Sqlite3Cursor row;
    return db.queryFirstRow(command, row) == 1;
}

}  // namespace

Sqlite3DB& ShareFilesDb::instance() {
    // Deliberately never destroyed: close() is the shutdown step, and a
    // static destructor could run while server threads still use it.
    static auto* db = new Sqlite3DB;
    return *db;
}

// The caller must hold shareMutex(). An open connection is reused, so every operation can call
// this first; only results other than Opened and CreateFailed print the error text.
bool ShareFilesDb::openLocked() {
    Sqlite3DB& db = instance();
    if (db.isOpen()) {
        return true;
    }
    std::string error;
    switch (db.openOrCreate(appDataDir() + "/share", kCreateScript, error)) {
        case Sqlite3DB::OpenResult::Opened:
            return true;
        case Sqlite3DB::OpenResult::CreateFailed:
            return false;
        default:
            std::fprintf(stderr, "ShareFilesDb::open Error: %s\n", error.c_str());
            return false;
    }
}

bool ShareFilesDb::open() {
    std::lock_guard lock(shareMutex());
    return openLocked();
}

void ShareFilesDb::close() {
    std::lock_guard lock(shareMutex());
    instance().close();
}

// A missing row, an unopened database or a val that does not read as an integer all give false:
// asInt(0) turns "1" into 1 and "abc" into 0.
bool ShareFilesDb::enabled() {
    std::lock_guard lock(shareMutex());
    if (!openLocked()) {
        return false;
    }
    Sqlite3Command command("select val from setting where name=?");
    command.addText("enable");
    Sqlite3Cursor row;
    if (instance().queryFirstRow(command, row) != 1) {
        return false;
    }
    return SqlColumnValue(row.getText("val")).asInt(0) != 0;
}

void ShareFilesDb::setEnable(bool enable) {
    std::lock_guard lock(shareMutex());
    if (!openLocked()) {
        return;
    }
    // replace keyed on the primary key name keeps a single "enable" row however often it is set.
    Sqlite3Command command("replace into setting(name,val) values('enable', ?)");
    command.addText(enable ? "1" : "0");
    instance().execute(command);
}

// Appends without clearing `files`; on an open or query failure the vector stays as it was. folder
// desc puts rows with 1 before those with 0.
void ShareFilesDb::files(std::vector<ShareFile>& files) {
    std::lock_guard lock(shareMutex());
    if (!openLocked()) {
        return;
    }
    Sqlite3Cursor row;
    if (!instance().query("select * from file order by folder desc, name asc", row)) {
        return;
    }
    while (row.next()) {
        files.push_back(shareFromRow(row));
    }
}

bool ShareFilesDb::fileByUid(const std::string& uid, ShareFile& file) {
    std::lock_guard lock(shareMutex());
    if (!isValidId(uid) || !openLocked()) {
        return false;
    }
    Sqlite3Command command("select * from file where uid=?");
    command.addText(uid);
    Sqlite3Cursor row;
    if (instance().queryFirstRow(command, row) != 1) {
        return false;
    }
    file = shareFromRow(row);
    return true;
}

void ShareFilesDb::addFile(const ShareFile& file) {
    std::lock_guard lock(shareMutex());
    if (!isValidId(file.uid) || !openLocked()) {
        return;
    }
    // replace on the uid primary key overwrites every column of an existing share with the same
    // uid.
    Sqlite3Command command("replace into file(uid,uri,mime,name,thumb,folder) values(?,?,?,?,?,?)");
    command.addText(file.uid);
    command.addText(file.uri);
    command.addText(file.mime);
    command.addText(file.name);
    command.addText(file.thumb);
    command.addInt(file.isFolder ? 1 : 0);
    instance().execute(command);
}

// Unlike the uid lookups, the uri is not passed through isValidId.
bool ShareFilesDb::isFileUriExists(const std::string& uri) {
    std::lock_guard lock(shareMutex());
    return openLocked() && yieldsRow(instance(), "select 1 from file where uri=?", uri);
}

bool ShareFilesDb::isFileUidExists(const std::string& uid) {
    std::lock_guard lock(shareMutex());
    return isValidId(uid) && openLocked() &&
           yieldsRow(instance(), "select 1 from file where uid=?", uid);
}

void ShareFilesDb::removeByUid(const std::string& uid) {
    std::lock_guard lock(shareMutex());
    if (!isValidId(uid) || !openLocked()) {
        return;
    }
    Sqlite3Command command("delete from file where uid=?");
    command.addText(uid);
    instance().execute(command);
}
