/*
 * Tests FileChunk, which reads a byte range of an open descriptor using offsets relative to the
 * start of that range. The fixture writes a ten-byte file of digits into a temporary directory.
 * readAll pulls a chunk in fixed-size pieces until it holds length() bytes, so it relies on a read
 * that cannot deliver bytes reporting failure rather than returning nothing.
 */
#include "core/server/filechunk.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <string>

namespace {

class FileChunkTest : public testing::Test {
protected:
    FileChunkTest() { writeTextFile(m_path, "0123456789"); }

    // Each chunk gets its own freshly opened descriptor; O_CLOEXEC keeps it from passing to child
    // processes.
    int openFile() const { return ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC); }

    // Every byte of the chunk, read in pieces of `pieceBytes`; "!" marks a
    // failed read.
    static std::string readAll(const FileChunk& chunk, size_t pieceBytes) {
        std::string bytes;
        std::string piece(pieceBytes, '\0');
        // Stops at length() bytes, so the chunk must never return bytes past its end. A failed
        // read ends the loop with "!" appended.
        while (static_cast<int64_t>(bytes.size()) < chunk.length()) {
            size_t got = 0;
            if (!chunk.read(static_cast<int64_t>(bytes.size()), piece.data(), piece.size(), got)) {
                return bytes + "!";
            }
            bytes.append(piece, 0, got);
        }
        return bytes;
    }

    TempDir m_dir;
    std::string m_path = m_dir.file("file.bin");
};

TEST_F(FileChunkTest, ReadsItsRangeInPiecesAndNeverPastItsEnd) {
    struct Case {
        int64_t offset;
        int64_t length;
        size_t piece;
        std::string bytes;
    };
    // Piece sizes below, equal to and above the range are covered. A chunk at the file's end with
    // length 0 reads nothing and never calls read.
    const Case cases[] = {
        {0, 10, 4, "0123456789"},
        {3, 4, 64, "3456"},
        {8, 2, 1, "89"},
        {10, 0, 4, ""},
    };
    for (const Case& c : cases) {
        const FileChunk chunk(openFile(), c.offset, c.length);
        EXPECT_EQ(readAll(chunk, c.piece), c.bytes) << "offset " << c.offset;
    }
}

TEST_F(FileChunkTest, AFileThatEndsBeforeItsChunkFailsTheRead) {
    const FileChunk chunk(openFile(), 4, 6);
    // The chunk covers bytes 4 to 9, but after truncation to 7 bytes only "456" remain. The next
    // read finds no data and must fail.
    ASSERT_EQ(::truncate(m_path.c_str(), 7), 0);
    EXPECT_EQ(readAll(chunk, 64), "456!");
}

TEST_F(FileChunkTest, ReadsOutsideTheChunkFail) {
    const FileChunk chunk(openFile(), 0, 4);
    char byte = 0;
    size_t got = 0;
    // Offset 4 equals the chunk's length, -1 lies before it, and descriptor -1 cannot be read. All
    // three reads return false.
    EXPECT_FALSE(chunk.read(4, &byte, 1, got));
    EXPECT_FALSE(chunk.read(-1, &byte, 1, got));
    EXPECT_FALSE(FileChunk(-1, 0, 4).read(0, &byte, 1, got));
}

}  // namespace
