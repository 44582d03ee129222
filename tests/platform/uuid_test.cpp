/*
 * Draws 1000 ids from newUuid and checks each against the lowercase 8-4-4-4-12 hex form, the
 * version and variant digits, and that none repeats.
 */
#include "platform/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Uuid, FormIsLowerCaseVersion4) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = platform::newUuid();
        ASSERT_EQ(id.size(), 36u);
        for (size_t p = 0; p < id.size(); ++p) {
            if (p == 8 || p == 13 || p == 18 || p == 23) {
                ASSERT_EQ(id[p], '-') << id;
            } else {
                ASSERT_TRUE((id[p] >= '0' && id[p] <= '9') || (id[p] >= 'a' && id[p] <= 'f')) << id;
            }
        }
        // Position 14 holds the version, and position 19 must be one of 8, 9, a or b.
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        EXPECT_TRUE(seen.insert(id).second) << "repeated id " << id;
    }
}

}  // namespace
