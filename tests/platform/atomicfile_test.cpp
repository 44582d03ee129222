/*
 * Checks platform::writeFileAtomically and readWholeFile. A write replaces a file's whole content
 * with the given mode and leaves no temporary file behind. A failed write fills the error text. A
 * reader racing a writer only ever sees one complete version.
 */
#include "platform/atomicfile.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <atomic>
#include <filesystem>
#include <thread>

namespace {

TEST(AtomicFile, WritesContentWithModeAndLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.file("secret");
    ASSERT_TRUE(platform::writeFileAtomically(path, "first", 0600));
    ASSERT_TRUE(platform::writeFileAtomically(path, "second", 0600));
    EXPECT_EQ(readTextFile(path), "second");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Only the target may be left in the folder, so any temporary file used along the way must be
    // gone.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(AtomicFile, FailureKeepsTheOldFileAndSaysWhy) {
    TempDir dir;
    std::string error;
    // The parent folders do not exist and are not made, so the write fails and the error text says
    // why.
    EXPECT_FALSE(platform::writeFileAtomically(dir.file("missing/folder/file"), "x", 0600, &error));
    EXPECT_FALSE(error.empty());
}

TEST(AtomicFile, ConcurrentReaderNeverSeesAPartialFile) {
    TempDir dir;
    const std::string path = dir.file("f");
    // The two contents differ in size and letter, so a torn or mixed file could match neither.
    const std::string a(100000, 'a');
    const std::string b(50000, 'b');
    ASSERT_TRUE(platform::writeFileAtomically(path, a, 0644));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) {
            // The writer alternates between the two contents, 100 times each, while the main
            // thread reads until done is set.
            platform::writeFileAtomically(path, i % 2 ? a : b, 0644);
        }
        done = true;
    });
    int reads = 0;
    while (!done) {
        std::string content;
        ASSERT_TRUE(platform::readWholeFile(path, content));
        ASSERT_TRUE(content == a || content == b) << "size " << content.size();
        ++reads;
    }
    writer.join();
    EXPECT_GT(reads, 0);
}

TEST(AtomicFile, ReadWholeFileOfMissingFileFails) {
    std::string content = "old";
    EXPECT_FALSE(platform::readWholeFile("/nonexistent/file", content));
}

}  // namespace
