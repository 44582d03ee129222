#include "core/store/sqlite3db.h"

#include "core/store/sqlite3command.h"
#include "core/store/sqlite3cursor.h"
#include "core/store/sqlite3statementcache.h"
#include "platform/renamenoreplace.h"
#include "platform/uuid.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

static_assert(Sqlite3DB::kOpenReadWrite == SQLITE_OPEN_READWRITE);
static_assert(Sqlite3DB::kOpenCreate == (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));

namespace {

// Before the library's first use in the process: without memory statistics
// its allocations take no process-wide lock, which every thread opening a
// task's database at once (the peer server's workers) would otherwise queue on.
void configureLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// The stores hold passwords and what the user moved, so nobody else may read
// them. SQLite gives a database's journal and write-ahead log its mode.
constexpr mode_t kDatabaseFileMode = 0600;

// Makes the file SQLite would create, with the stores' mode; an existing
// file keeps its own. Names SQLite gives a meaning (":memory:", "file:...",
// a temporary database's "") are left to it.
void createPrivately(const std::string& path) {
    if (path.empty() || path.front() == ':' || path.rfind("file:", 0) == 0) {
        return;
    }
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kDatabaseFileMode);
    if (fd >= 0) {
        ::close(fd);
    }
}

// What a database being made is called until it is whole.
constexpr const char* kMakingSuffix = ".making";

bool somethingAt(const std::string& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() !=
           std::filesystem::file_type::not_found;
}

}  // namespace

Sqlite3DB::~Sqlite3DB() {
    closeWithoutCheckpoint();
}

void Sqlite3DB::closeWithoutCheckpoint() {
    if (m_statements) {
        // Statements still held by cursors are finalized when given back;
        // the connection stays until then.
        m_statements->close();
        m_statements.reset();
    }
    if (m_db != nullptr) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_transactionDepth = 0;
}

bool Sqlite3DB::open(const std::string& path, const std::string& key, int flags) {
    closeWithoutCheckpoint();
    m_path = path;
    m_openError.clear();
    m_openErrorCode = 0;
    if (!key.empty()) {
        m_openError = "Page encryption is not available in this build.";
        m_openErrorCode = SQLITE_MISUSE;
        return false;
    }
    configureLibraryOnce();
    if ((flags & SQLITE_OPEN_CREATE) != 0) {
        createPrivately(path);
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        m_openErrorCode = db ? sqlite3_errcode(db) : rc;
        m_openError = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return false;
    }
    m_db = db;
    m_statements = std::make_shared<Sqlite3StatementCache>();
    sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
    return true;
}

bool Sqlite3DB::openSnapshot(const std::string& path) {
    if (somethingAt(path + "-wal")) {
        return open(path, "", SQLITE_OPEN_READONLY);
    }
    // A URI names the file: '%', '?' and '#' would end or change its path.
    std::string uri = "file:";
    for (const char c : path) {
        switch (c) {
            case '%':
                uri += "%25";
                break;
            case '?':
                uri += "%3f";
                break;
            case '#':
                uri += "%23";
                break;
            default:
                uri += c;
        }
    }
    const bool opened = open(uri + "?immutable=1", "", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    m_path = path;
    return opened;
}

Sqlite3DB::OpenResult Sqlite3DB::openOrCreate(const std::string& path, const char* script,
                                              std::string& error) {
    if (somethingAt(path)) {
        if (!open(path, "", kOpenReadWrite)) {
            error = lastError();
            return OpenResult::ExistingFailed;
        }
        return OpenResult::Opened;
    }
    // Made whole under a name of its own and only then moved to `path`: a
    // process that dies while the script runs leaves no database without its
    // tables where the next open would take it as it is.
    const std::string making = path + "." + platform::newUuid() + kMakingSuffix;
    if (!open(making, "", kOpenCreate)) {
        error = lastError();
        return OpenResult::CreateFailed;
    }
    // The checkpoint folds a write-ahead log the script started into the
    // file, which alone is moved.
    const bool made = exec(script, &error) == SQLITE_OK &&
                      exec("PRAGMA wal_checkpoint(TRUNCATE);", &error) == SQLITE_OK;
    closeWithoutCheckpoint();
    if (!made) {
        removeFiles(making);
        return OpenResult::ScriptFailed;
    }
    const bool moved = platform::renameNoReplace(AT_FDCWD, making, path);
    const int moveError = errno;
    removeFiles(making);
    // EEXIST: made meanwhile through another connection, as whole as this one.
    if (!moved && moveError != EEXIST) {
        error = std::strerror(moveError);
        return OpenResult::CreateFailed;
    }
    if (!open(path, "", kOpenReadWrite)) {
        error = lastError();
        return OpenResult::CreateFailed;
    }
    return OpenResult::Opened;
}

void Sqlite3DB::removeFiles(const std::string& path) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::remove(path + suffix, ec);
    }
}

int Sqlite3DB::exec(const char* sql, std::string* error) {
    if (m_db == nullptr) {
        if (error) {
            *error = sqlite3_errstr(SQLITE_MISUSE);
        }
        return SQLITE_MISUSE;
    }
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK && error) {
        *error = message ? message : sqlite3_errstr(rc);
    }
    sqlite3_free(message);
    return rc;
}

std::string Sqlite3DB::lastError() const {
    return m_db ? std::string(sqlite3_errmsg(m_db)) : m_openError;
}

int Sqlite3DB::lastErrorCode() const {
    return m_db ? sqlite3_errcode(m_db) : m_openErrorCode;
}

void Sqlite3DB::close() {
    if (m_db != nullptr) {
        sqlite3_wal_checkpoint(m_db, nullptr);
    }
    closeWithoutCheckpoint();
    m_openError.clear();
    m_openErrorCode = 0;
}

bool Sqlite3DB::execute(const Sqlite3Command& command) {
    Sqlite3Cursor cursor;
    if (!cursor.prepare(m_statements, m_db, command)) {
        return false;
    }
    cursor.next();
    return cursor.lastStep() == SQLITE_DONE;
}

bool Sqlite3DB::query(const std::string& sql, Sqlite3Cursor& cursor) {
    return query(Sqlite3Command(sql), cursor);
}

bool Sqlite3DB::query(const Sqlite3Command& command, Sqlite3Cursor& cursor) {
    return cursor.prepare(m_statements, m_db, command);
}

int Sqlite3DB::queryFirstRow(const Sqlite3Command& command, Sqlite3Cursor& cursor) {
    if (!query(command, cursor)) {
        return -1;
    }
    if (cursor.next()) {
        return 1;
    }
    return cursor.failed() ? -1 : 0;
}

bool Sqlite3DB::begin() {
    if (m_transactionDepth > 0) {
        ++m_transactionDepth;
        return true;
    }
    if (exec("BEGIN TRANSACTION") != SQLITE_OK) {
        return false;
    }
    m_transactionDepth = 1;
    return true;
}

bool Sqlite3DB::commit() {
    if (m_transactionDepth > 1) {
        --m_transactionDepth;
        return true;
    }
    if (m_transactionDepth < 1) {
        return true;
    }
    if (exec("COMMIT TRANSACTION") != SQLITE_OK) {
        return false;
    }
    m_transactionDepth = 0;
    return true;
}

bool Sqlite3DB::rollback() {
    if (m_transactionDepth == 0) {
        return true;
    }
    if (exec("ROLLBACK TRANSACTION") != SQLITE_OK) {
        return false;
    }
    m_transactionDepth = 0;
    return true;
}

void Sqlite3DB::insertFromJson(const SqlColumnMap& columns, Sqlite3Command& command, SqlName table,
                               SqlName verb) {
    std::string names;
    std::string placeholders;
    for (const auto& [name, value] : columns) {
        if (!names.empty()) {
            names += ',';
            placeholders += ',';
        }
        names += '[';
        for (const char c : name.text()) {
            names += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        names += ']';
        placeholders += '?';
        switch (value.type()) {
            case SqlColumnValue::kInt:
                command.addInt(value.asInt(0));
                break;
            case SqlColumnValue::kInt64:
                command.addInt64(value.asInt64(0));
                break;
            case SqlColumnValue::kDouble:
                command.addDouble(value.asDouble(0));
                break;
            case SqlColumnValue::kBlob:
                command.addBlob(value.bytes().data(), value.bytes().size());
                break;
            case SqlColumnValue::kText:
                command.addText(value.asText());
                break;
            default:
                command.addNull();
                break;
        }
    }
    command.setSql(std::string(verb.text()) + " [" + std::string(table.text()) + "](" + names +
                   ") VALUES(" + placeholders + ")");
}
