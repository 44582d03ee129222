#pragma once

#include "core/store/sqlite3param.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An SQL text with its parameters; the n-th added parameter is bound to the
// n-th "?" of the text. The command owns the parameters, so it must outlive
// the stepping of any statement it was bound to. A command is a value of the
// thread that builds it; it is read, never changed, while statements run.
class Sqlite3Command {
public:
    Sqlite3Command() = default;
    explicit Sqlite3Command(std::string sql) : m_sql(std::move(sql)) {}
    Sqlite3Command(const Sqlite3Command&) = delete;
    Sqlite3Command& operator=(const Sqlite3Command&) = delete;

    const std::string& sql() const { return m_sql; }
    void setSql(std::string sql) { m_sql = std::move(sql); }

    void addText(const char* text);
    void addText(std::string text);
    void addInt(int32_t value);
    void addInt64(int64_t value);
    void addDouble(double value);
    void addNull();
    void addBlob(const void* bytes, size_t count);

    size_t paramCount() const { return m_params.size(); }
    // Binds every parameter in order; stops at and returns the first result
    // code that is not 0.
    int bind(sqlite3* db, sqlite3_stmt* stmt) const;

private:
    std::string m_sql;
    std::vector<std::unique_ptr<Sqlite3Param>> m_params;
};
