#pragma once

#include "core/store/sqlname.h"

#include <cstdint>
#include <map>
#include <string>

// One value of a row to insert, kept as its type and its raw bytes: the 4
// bytes of an int, the 8 bytes of an int64 or a double, the bytes of a blob
// or a text. The readers convert between the kinds and fall back to the given
// default where no sensible value exists. A plain value: const use from
// several threads is safe.
class SqlColumnValue {
public:
    enum Type : int32_t { kNull = 0, kInt = 1, kInt64 = 2, kDouble = 3, kBlob = 4, kText = 5 };

    SqlColumnValue() = default;  // null
    explicit SqlColumnValue(const char* text);
    explicit SqlColumnValue(const std::string& text);
    explicit SqlColumnValue(int32_t value);
    explicit SqlColumnValue(int64_t value);
    SqlColumnValue(int32_t type, std::string bytes);

    int32_t type() const { return m_type; }
    const std::string& bytes() const { return m_bytes; }

    int32_t asInt(int32_t defaultValue) const;
    int64_t asInt64(int64_t defaultValue) const;
    double asDouble(double defaultValue) const;
    std::string asText() const;

private:
    // An empty text reads as `emptyText`.
    template <typename T>
    T readNumber(T defaultValue, T emptyText) const;

    int32_t m_type = kNull;
    std::string m_bytes;
};

// The columns of one row, walked in byte order of their names.
using SqlColumnMap = std::map<SqlName, SqlColumnValue>;
