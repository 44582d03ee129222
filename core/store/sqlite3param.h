#pragma once

#include <cstdint>
#include <string>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

// One typed parameter of a statement. Text and blob parameters are bound
// without a copy, so a parameter must live until its statement has been
// stepped; Sqlite3Command owns its parameters for that reason.
class Sqlite3Param {
public:
    virtual ~Sqlite3Param() = default;
    // Binds the value to the 1-based `index`; returns the SQLite result code.
    virtual int bind(sqlite3* db, sqlite3_stmt* stmt, int index) const = 0;
};

// The value that a parameter kind binds.
template <typename T>
class Sqlite3ValueParam : public Sqlite3Param {
public:
    explicit Sqlite3ValueParam(T value) : m_value(std::move(value)) {}

protected:
    T m_value;
};

class Sqlite3NullParam : public Sqlite3Param {
public:
    int bind(sqlite3* db, sqlite3_stmt* stmt, int index) const override;
};

class Sqlite3IntParam : public Sqlite3ValueParam<int32_t> {
public:
    using Sqlite3ValueParam::Sqlite3ValueParam;
    int bind(sqlite3* db, sqlite3_stmt* stmt, int index) const override;
};

class Sqlite3Int64Param : public Sqlite3ValueParam<int64_t> {
public:
    using Sqlite3ValueParam::Sqlite3ValueParam;
    int bind(sqlite3* db, sqlite3_stmt* stmt, int index) const override;
};

class Sqlite3DoubleParam : public Sqlite3ValueParam<double> {
public:
    using Sqlite3ValueParam::Sqlite3ValueParam;
    int bind(sqlite3* db, sqlite3_stmt* stmt, int index) const override;
};

// Bound up to the first NUL byte, as a C string.
class Sqlite3TextParam : public Sqlite3ValueParam<std::string> {
public:
    using Sqlite3ValueParam::Sqlite3ValueParam;
    int bind(sqlite3* db, sqlite3_stmt* stmt, int index) const override;
};

// Bound with its exact byte count.
class Sqlite3BlobParam : public Sqlite3ValueParam<std::string> {
public:
    using Sqlite3ValueParam::Sqlite3ValueParam;
    int bind(sqlite3* db, sqlite3_stmt* stmt, int index) const override;
};
