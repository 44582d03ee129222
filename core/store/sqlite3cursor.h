#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;
class Sqlite3Command;
class Sqlite3StatementCache;

// A prepared statement and its result rows, read by column name. The cursor
// owns the statement and finalizes it when it is destroyed or prepared again,
// or, when it took it from its connection's cache, gives it back there.
// A cursor belongs to one thread at a time.
class Sqlite3Cursor {
public:
    Sqlite3Cursor() = default;
    ~Sqlite3Cursor();
    Sqlite3Cursor(const Sqlite3Cursor&) = delete;
    Sqlite3Cursor& operator=(const Sqlite3Cursor&) = delete;

    // Prepares the command's SQL and binds its parameters, which must outlive
    // the stepping. False when preparing or a bind fails.
    bool prepare(sqlite3* db, const Sqlite3Command& command);
    // The same with a statement from `cache` (Sqlite3DB's own queries).
    bool prepare(const std::shared_ptr<Sqlite3StatementCache>& cache, sqlite3* db,
                 const Sqlite3Command& command);

    // Steps to the next row; true while a row is current.
    bool next();
    // The result code of the last step: SQLITE_ROW, SQLITE_DONE or an error.
    int lastStep() const { return m_lastStep; }
    // True when reading ended on an error rather than after the last row, so
    // an interrupted read is not taken for a short one.
    bool failed() const;

    // Readers of the current row; a NULL value or a column that the statement
    // does not return reads as "" or 0. Names are matched in lower case.
    std::string getText(const std::string& name);
    int32_t getInt(const std::string& name);
    int64_t getInt64(const std::string& name);
    int columnIndex(const std::string& name);

private:
    void finalize();

    sqlite3_stmt* m_stmt = nullptr;
    // Set while the statement came from a cache: where it goes back, and
    // the SQL text it is kept under.
    std::shared_ptr<Sqlite3StatementCache> m_cache;
    std::string m_cachedSql;
    std::unordered_map<std::string, int> m_columns;  // filled on the first lookup
    int m_lastStep = 0;
};
