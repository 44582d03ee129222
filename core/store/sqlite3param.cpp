/*
 * Each parameter kind forwards its held value to the matching sqlite3_bind call at the given index
 * and returns that call's code; the connection argument is not used.
 */
#include "core/store/sqlite3param.h"

#include <sqlite3.h>

int Sqlite3NullParam::bind(sqlite3*, sqlite3_stmt* stmt, int index) const {
    return sqlite3_bind_null(stmt, index);
}

int Sqlite3IntParam::bind(sqlite3*, sqlite3_stmt* stmt, int index) const {
    return sqlite3_bind_int(stmt, index, m_value);
}

int Sqlite3Int64Param::bind(sqlite3*, sqlite3_stmt* stmt, int index) const {
    return sqlite3_bind_int64(stmt, index, m_value);
}

int Sqlite3DoubleParam::bind(sqlite3*, sqlite3_stmt* stmt, int index) const {
    return sqlite3_bind_double(stmt, index, m_value);
}

int Sqlite3TextParam::bind(sqlite3*, sqlite3_stmt* stmt, int index) const {
    // Length -1 makes SQLite read up to the terminator that c_str() provides; SQLITE_STATIC tells
    // it not to copy the bytes.
    return sqlite3_bind_text(stmt, index, m_value.c_str(), -1, SQLITE_STATIC);
}

int Sqlite3BlobParam::bind(sqlite3*, sqlite3_stmt* stmt, int index) const {
    // A zero-length blob is still a blob, not NULL: SQLite needs a non-null pointer for that.
    return sqlite3_bind_blob(stmt, index, m_value.data(), static_cast<int>(m_value.size()),
                             SQLITE_STATIC);
}
