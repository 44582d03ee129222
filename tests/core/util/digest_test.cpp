#include "core/util/digest.h"

#include <gtest/gtest.h>

namespace {

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(Digest, Sha1IsRawBytes) {
    const std::string digest = sha1Digest("abc");
    ASSERT_EQ(digest.size(), 20u);
    EXPECT_EQ(hex(digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hex(sha1Digest("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Digest, DigestToStringFinishesACallersContext) {
    EvpMdCtxHolder ctx(EVP_MD_CTX_new());
    ASSERT_EQ(EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr), 1);
    ASSERT_EQ(EVP_DigestUpdate(ctx.get(), "abc", 3), 1);
    EXPECT_EQ(hex(digestToString(ctx.get())), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
