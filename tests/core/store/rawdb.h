#pragma once

#include <sqlite3.h>

#include <string>

// A plain second connection to a database file, to look at or plant what the
// code under test cannot show by itself.
class RawDb {
public:
    explicit RawDb(const std::string& path);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // Runs a script; the error text, or "" on success.
    std::string exec(const std::string& sql);
    // The first column of the first row as text; "" when there is no row.
    std::string text(const std::string& sql);
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};
