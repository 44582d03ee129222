/*
 * Checks that computerName is never empty, and how PRETTY_HOSTNAME is taken from machine-info
 * text. Double or single quotes are removed, backslash escapes are undone, and commented, empty or
 * missing entries give "".
 */
#include "platform/computername.h"

#include <gtest/gtest.h>

namespace {

TEST(ComputerName, IsNeverEmpty) {
    EXPECT_FALSE(platform::computerName().empty());
}

TEST(ComputerName, PrettyHostnameTable) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"PRETTY_HOSTNAME=Desk\n", "Desk"},
        {"CHASSIS=laptop\nPRETTY_HOSTNAME=\"Anna's Laptop\"\n", "Anna's Laptop"},
        {"PRETTY_HOSTNAME='single quoted'\n", "single quoted"},
        {"PRETTY_HOSTNAME=\"say \\\"hi\\\"\"\n", "say \"hi\""},
        {"# PRETTY_HOSTNAME=commented\n", ""},
        {"", ""},
        {"PRETTY_HOSTNAME=\n", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::prettyHostnameFromMachineInfo(c.text), c.expected) << c.text;
    }
}

}  // namespace
