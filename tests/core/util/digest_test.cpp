/*
 * Tests for the digest helpers. sha1Digest and sha256Digest return raw digest bytes (20 and 32 of
 * them), hexText renders bytes as lowercase hex, and digestToString finishes an OpenSSL EVP
 * context that the caller has already set up and fed.
 */
#include "core/util/digest.h"

#include <gtest/gtest.h>

namespace {

TEST(Digest, Sha1IsRawBytes) {
    const std::string digest = sha1Digest("abc");
    ASSERT_EQ(digest.size(), 20u);
    EXPECT_EQ(hexText(digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hexText(sha1Digest("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Digest, Sha256IsRawBytes) {
    const std::string digest = sha256Digest("abc");
    ASSERT_EQ(digest.size(), 32u);
    EXPECT_EQ(hexText(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Digest, HexTextIsTwoLowerCaseDigitsPerByte) {
    // The length is given explicitly so the leading NUL byte is part of the input. Each byte
    // becomes two lowercase digits, with zeros padded.
    EXPECT_EQ(hexText(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
    EXPECT_EQ(hexText(""), "");
}

TEST(Digest, DigestToStringFinishesACallersContext) {
    // The holder owns the context. The test chooses the algorithm and feeds the data itself, and
    // digestToString only produces the final result.
    EvpMdCtxHolder ctx(EVP_MD_CTX_new());
    ASSERT_EQ(EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr), 1);
    ASSERT_EQ(EVP_DigestUpdate(ctx.get(), "abc", 3), 1);
    EXPECT_EQ(hexText(digestToString(ctx.get())), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
