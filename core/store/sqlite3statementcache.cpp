/*
 * Keeps idle prepared statements in a multimap keyed by SQL text, so several can wait under the
 * same text, and guards it with one mutex; preparing, resetting and finalizing all happen outside
 * the lock.
 */
#include "core/store/sqlite3statementcache.h"

#include <sqlite3.h>

#include <utility>

Sqlite3StatementCache::~Sqlite3StatementCache() {
    close();
}

sqlite3_stmt* Sqlite3StatementCache::take(sqlite3* db, const std::string& sql) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_closed) {
            const auto kept = m_idle.find(sql);
            if (kept != m_idle.end()) {
                sqlite3_stmt* stmt = kept->second;
                m_idle.erase(kept);
                return stmt;
            }
        }
    }
    // Reached on a miss or after close(): a fresh statement is prepared, flagged persistent since
    // it is meant to be reused.
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

void Sqlite3StatementCache::giveBack(const std::string& sql, sqlite3_stmt* stmt) {
    if (stmt == nullptr) {
        return;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    {
        std::lock_guard lock(m_mutex);
        if (!m_closed && m_idle.size() < kMaxIdle) {
            m_idle.emplace(sql, stmt);
            return;
        }
    }
    sqlite3_finalize(stmt);
}

void Sqlite3StatementCache::close() {
    std::unordered_multimap<std::string, sqlite3_stmt*> idle;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        // Swapping empties the cache under the lock, so the finalizing below runs without holding
        // it.
        idle.swap(m_idle);
    }
    for (auto& [sql, stmt] : idle) {
        sqlite3_finalize(stmt);
    }
}
