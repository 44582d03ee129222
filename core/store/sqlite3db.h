#pragma once

#include "core/store/sqlcolumnvalue.h"
#include "core/store/sqlname.h"

#include <cstdint>
#include <memory>
#include <string>

struct sqlite3;
class Sqlite3Command;
class Sqlite3Cursor;
class Sqlite3StatementCache;

// One SQLite connection with prepared statements, typed parameters and a
// nesting transaction counter.
//
// Threads: the library runs in its serialized mode, so statements of one open
// connection may run on several threads at once. Opening, closing and the
// transaction counter are not guarded: one thread does those while no other
// thread uses the object.
class Sqlite3DB {
public:
    // The open flags of the stores: a file that exists, or a new file.
    static constexpr int kOpenReadWrite = 2;
    static constexpr int kOpenCreate = 6;
    static constexpr int32_t kBusyTimeoutMs = 5000;

    enum class OpenResult { Opened, ExistingFailed, CreateFailed, ScriptFailed };

    Sqlite3DB() = default;
    // Closes an open connection without a checkpoint.
    virtual ~Sqlite3DB();
    Sqlite3DB(const Sqlite3DB&) = delete;
    Sqlite3DB& operator=(const Sqlite3DB&) = delete;

    // Opens `path` with the given flags. This build has no page encryption,
    // so a non-empty key fails before anything is opened. A database file
    // made here, and so its journal and log, is readable by its owner alone
    // (mode 0600).
    bool open(const std::string& path, const std::string& key, int flags);
    // Opens the file when something exists at `path`; otherwise makes it
    // whole or not at all: runs `script` on a new file of another name
    // beside it and moves that to `path` only once the script has run (one
    // made there meanwhile is taken instead), so that no process that dies
    // meanwhile leaves half a database at `path`. A script failure removes
    // the new file. `error` receives the open's or the script's message.
    OpenResult openOrCreate(const std::string& path, const char* script, std::string& error);
    // Opens the file at `path` for reading only, making nothing beside it,
    // so that it reads also on a full disk: without a write-ahead log there,
    // the file holds every commit and is read as it stands (no log or index
    // is made for it); with one, through that log and its index, which are
    // there too. Nothing may write the file while it is open so.
    bool openSnapshot(const std::string& path);
    // Removes the database file at `path` and the files the library keeps
    // beside it; errors are ignored. Nothing may have it open.
    static void removeFiles(const std::string& path);

    // Runs a script of statements; returns the SQLite result code.
    int exec(const char* sql, std::string* error = nullptr);
    // The library's message of the last failure; after a failed open, that
    // open's message; "" when closed.
    std::string lastError() const;
    int lastErrorCode() const;

    // Checkpoints the write-ahead log, then closes.
    void close();

    // Statements are kept once prepared (Sqlite3StatementCache) and used
    // again for the same SQL text while the connection stays open.
    //
    // Prepares, binds and steps once; true only when the statement is done,
    // so a statement that yields a row returns false.
    bool execute(const Sqlite3Command& command);
    // Prepares a query into `cursor`. The command form binds its parameters,
    // which must outlive the stepping.
    bool query(const std::string& sql, Sqlite3Cursor& cursor);
    bool query(const Sqlite3Command& command, Sqlite3Cursor& cursor);
    // Prepares the query and steps to its first row: 1 a row is current,
    // 0 the query yields none, -1 it does not prepare or the step fails.
    int queryFirstRow(const Sqlite3Command& command, Sqlite3Cursor& cursor);

    // Nested begin/commit pairs share one real transaction: only the
    // outermost pair runs BEGIN and COMMIT. A rollback ends the whole
    // transaction, whatever the depth.
    bool begin();
    bool commit();
    bool rollback();

    // Fills `command` with `verb` [table](columns...) VALUES(?...), one
    // parameter per column in the map's order. Runs nothing.
    static void insertFromJson(const SqlColumnMap& columns, Sqlite3Command& command, SqlName table,
                               SqlName verb);

    bool isOpen() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }
    const std::string& path() const { return m_path; }
    int32_t transactionDepth() const { return m_transactionDepth; }

private:
    void closeWithoutCheckpoint();

    sqlite3* m_db = nullptr;
    // Made with each connection, closed with it.
    std::shared_ptr<Sqlite3StatementCache> m_statements;
    std::string m_path;
    int32_t m_transactionDepth = 0;
    int32_t m_busyTimeoutMs = kBusyTimeoutMs;
    std::string m_openError;  // kept after a failed open, which leaves no connection
    int m_openErrorCode = 0;
};
