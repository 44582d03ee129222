/*
 * Collects typed parameters in the order they are added, each owned through a unique_ptr to its
 * own Sqlite3Param kind, and binds them all to a prepared statement in that same order.
 */
#include "core/store/sqlite3command.h"

void Sqlite3Command::addText(const char* text) {
    // A null pointer is added as empty text, not as an SQL NULL.
    addText(std::string(text ? text : ""));
}

void Sqlite3Command::addText(std::string text) {
    m_params.push_back(std::make_unique<Sqlite3TextParam>(std::move(text)));
}

void Sqlite3Command::addInt(int32_t value) {
    m_params.push_back(std::make_unique<Sqlite3IntParam>(value));
}

void Sqlite3Command::addInt64(int64_t value) {
    m_params.push_back(std::make_unique<Sqlite3Int64Param>(value));
}

void Sqlite3Command::addDouble(double value) {
    m_params.push_back(std::make_unique<Sqlite3DoubleParam>(value));
}

void Sqlite3Command::addNull() {
    m_params.push_back(std::make_unique<Sqlite3NullParam>());
}

void Sqlite3Command::addBlob(const void* bytes, size_t count) {
    const char* begin = static_cast<const char*>(bytes);
    m_params.push_back(std::make_unique<Sqlite3BlobParam>(std::string(begin, begin + count)));
}

int Sqlite3Command::bind(sqlite3* db, sqlite3_stmt* stmt) const {
    // SQLite counts parameters from 1, so the first added parameter fills the first "?".
    int index = 1;
    for (const auto& param : m_params) {
        const int rc = param->bind(db, stmt, index++);
        if (rc != 0) {
            return rc;
        }
    }
    return 0;
}
