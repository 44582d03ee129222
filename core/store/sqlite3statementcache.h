#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

// The prepared statements of one connection that are not in use, kept for
// the next use of the same SQL text: a folder's download runs the same few
// statements thousands of times, and preparing one costs more than running
// it. A statement is in use by one cursor at a time; the cache hands out
// another (prepared anew) when the kept one is taken.
//
// Shared by the connection and every cursor holding one of its statements,
// so a cursor that ends after its connection still finds the cache; once
// the connection closed, statements given back are finalized. All
// operations may run on any threads at once.
class Sqlite3StatementCache {
public:
    // Idle statements kept at most; others are finalized when given back.
    static constexpr size_t kMaxIdle = 32;

    Sqlite3StatementCache() = default;
    ~Sqlite3StatementCache();
    Sqlite3StatementCache(const Sqlite3StatementCache&) = delete;
    Sqlite3StatementCache& operator=(const Sqlite3StatementCache&) = delete;

    // A statement for `sql` on `db`, kept or newly prepared; null when it
    // does not prepare (the reason is `db`'s last error).
    sqlite3_stmt* take(sqlite3* db, const std::string& sql);
    // Takes back a statement from take(): reset with its bindings cleared
    // and kept, or finalized when the cache is closed or full.
    void giveBack(const std::string& sql, sqlite3_stmt* stmt);
    // Finalizes every idle statement; later ones given back are finalized.
    // Called before the connection closes.
    void close();

private:
    std::mutex m_mutex;
    bool m_closed = false;
    std::unordered_multimap<std::string, sqlite3_stmt*> m_idle;
};
