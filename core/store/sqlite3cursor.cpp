/*
 * Wraps one statement bound from a Sqlite3Command, either prepared here and finalized here or
 * taken from a shared Sqlite3StatementCache and given back to it; finalize() picks the path by
 * whether m_cache is set. Each prepare ends the previous statement and clears the column map
 * first; next() records the step result that failed() reads.
 */
#include "core/store/sqlite3cursor.h"

#include "core/store/sqlite3command.h"
#include "core/store/sqlite3statementcache.h"

#include <sqlite3.h>

#include <cctype>

Sqlite3Cursor::~Sqlite3Cursor() {
    finalize();
}

void Sqlite3Cursor::finalize() {
    if (m_stmt == nullptr) {
        return;
    }
    // giveBack resets the statement and clears its bindings itself; resetting m_cache then drops
    // this cursor's share of the cache.
    if (m_cache) {
        m_cache->giveBack(m_cachedSql, m_stmt);
        m_cache.reset();
    } else {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        sqlite3_finalize(m_stmt);
    }
    m_stmt = nullptr;
}

bool Sqlite3Cursor::prepare(sqlite3* db, const Sqlite3Command& command) {
    finalize();
    m_columns.clear();
    m_lastStep = 0;
    if (db == nullptr) {
        return false;
    }
    if (sqlite3_prepare_v2(db, command.sql().c_str(), -1, &m_stmt, nullptr) != SQLITE_OK ||
        m_stmt == nullptr) {
        finalize();
        return false;
    }
    // A failed bind still leaves the statement held, and it is ended by the next finalize().
    return command.bind(db, m_stmt) == 0;
}

bool Sqlite3Cursor::prepare(const std::shared_ptr<Sqlite3StatementCache>& cache, sqlite3* db,
                            const Sqlite3Command& command) {
    finalize();
    m_columns.clear();
    m_lastStep = 0;
    if (db == nullptr || !cache) {
        return false;
    }
    m_stmt = cache->take(db, command.sql());
    if (m_stmt == nullptr) {
        return false;
    }
    m_cache = cache;
    // The key that giveBack files the statement under.
    m_cachedSql = command.sql();
    return command.bind(db, m_stmt) == 0;
}

bool Sqlite3Cursor::next() {
    if (m_stmt == nullptr) {
        // Stepping with no statement counts as a failure, so failed() is true.
        m_lastStep = SQLITE_MISUSE;
        return false;
    }
    m_lastStep = sqlite3_step(m_stmt);
    return m_lastStep == SQLITE_ROW;
}

bool Sqlite3Cursor::failed() const {
    // Before any step m_lastStep is 0, which is neither code, so it also counts as failed.
    return m_lastStep != SQLITE_ROW && m_lastStep != SQLITE_DONE;
}

int Sqlite3Cursor::columnIndex(const std::string& name) {
    if (m_stmt == nullptr) {
        return -1;
    }
    // Built once per prepared statement from the names it reports; later lookups only search the
    // map.
    if (m_columns.empty()) {
        const int count = sqlite3_column_count(m_stmt);
        for (int i = 0; i < count; ++i) {
            const char* columnName = sqlite3_column_name(m_stmt, i);
            m_columns.emplace(columnName ? columnName : "", i);
        }
    }
    std::string lower = name;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const auto found = m_columns.find(lower);
    return found == m_columns.end() ? -1 : found->second;
}

std::string Sqlite3Cursor::getText(const std::string& name) {
    const int index = columnIndex(name);
    if (index < 0 || sqlite3_column_type(m_stmt, index) == SQLITE_NULL) {
        return "";
    }
    // The text is fetched before its byte count, the order SQLite asks for so that the count
    // matches the converted text; passing the length keeps any bytes after a NUL.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(m_stmt, index))) : "";
}

int32_t Sqlite3Cursor::getInt(const std::string& name) {
    const int index = columnIndex(name);
    if (index < 0 || sqlite3_column_type(m_stmt, index) == SQLITE_NULL) {
        return 0;
    }
    return sqlite3_column_int(m_stmt, index);
}

int64_t Sqlite3Cursor::getInt64(const std::string& name) {
    const int index = columnIndex(name);
    if (index < 0 || sqlite3_column_type(m_stmt, index) == SQLITE_NULL) {
        return 0;
    }
    return sqlite3_column_int64(m_stmt, index);
}
