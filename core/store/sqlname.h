#pragma once

#include <compare>
#include <string_view>

// A table name, column name or SQL verb that is fixed in the source code. The
// constructor runs at compile time only, so a name can never be built from
// text that arrived at run time (from a peer or a file): row-insert statements
// put these names into the SQL text itself, where no parameter binding
// protects them.
class SqlName {
public:
    consteval SqlName(const char* text) : m_text(text) {
        if (m_text.empty()) {
            throw "an SQL name must not be empty";
        }
        for (const char c : m_text) {
            const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                 (c >= '0' && c <= '9') || c == '_' || c == ' ';
            if (!allowed) {
                throw "an SQL name holds letters, digits, '_' and ' ' only";
            }
        }
    }

    std::string_view text() const { return m_text; }

    // Byte order of the names, so a column map walks its columns in a fixed order.
    friend bool operator==(const SqlName& a, const SqlName& b) { return a.m_text == b.m_text; }
    friend std::strong_ordering operator<=>(const SqlName& a, const SqlName& b) {
        return a.m_text <=> b.m_text;
    }

private:
    std::string_view m_text;
};
