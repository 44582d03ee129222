/*
 * Table test for isValidId. It accepts hex digits in either case laid out as 8-4-4-4-12 groups
 * separated by dashes. It rejects empty strings, dot names, strings containing slashes, strings
 * one character too short or too long, moved dashes, non-hex characters and an embedded NUL, so an
 * accepted id cannot leave the directory it is joined to.
 */
#include "core/util/idcheck.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(IdCheck, Table) {
    struct Case {
        std::string id;
        bool valid;
    };
    const Case cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
        {"00000000-0000-0000-0000-000000000000", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../x", false},
        {"a/b", false},
        {"/abs", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950", false},    // 35 characters
        {"0f8fad5b-d9cb-469f-a165-70867728950ee", false},  // 37 characters
        {"0f8fad5bd-9cb-469f-a165-70867728950e", false},   // dash moved
        {"0f8fad5b-d9cb-469f-a165-7086772895/e", false},
        {"0f8fad5b-d9cb-469f-a165-7086772895.e", false},
        {"gf8fad5b-d9cb-469f-a165-70867728950e", false},  // not hex
        {std::string("0f8fad5b-d9cb-469f-a165-70867728950") + '\0', false},
        {"../../../../../../../../../../etc/pwd", false},
    };
    // The id is streamed into the failure message so the failing case can be identified.
    for (const Case& c : cases) {
        EXPECT_EQ(isValidId(c.id), c.valid) << c.id;
    }
}

}  // namespace
