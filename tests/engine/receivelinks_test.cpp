#include "core/util/fileurl.h"
#include "engine/urlbookmarks.h"
#include "tests/engine/receivetesting.h"
#include "tests/support/treesnapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;

using ReceiveLinksTest = ReceiveTest;

// Nothing a received task writes goes through a link below its save
// folder, whoever put the link there: the write fails, or the finished
// file takes a free name, and the place the link points to stays as it
// was. The save folder itself is the user's choice, link or not.
TEST_F(ReceiveLinksTest, WritesNeverGoThroughLinksBelowTheSaveFolder) {
    writeSource("tree/top.txt", "top");
    writeSource("tree/sub/inner.txt", "inner");
    writeSource("x.txt", "x");
    writeSource("t.txt", "new t");
    struct Case {
        const char* what;
        std::vector<std::string> sources;
        // Lays out the save folder before the task runs; `victim` is the
        // folder outside it that links point to.
        std::function<void(const std::string& victim)> prepare;
        // Places the files of the received task, e.g. below a root folder.
        std::function<void(Transfer&)> place;
        int32_t successes;
        // A file that arrives, and the source whose content it holds.
        std::string arrived;
        std::string from;
    };
    const Case cases[] = {
        {"a folder merged into one whose sub-folder is a link",
         {"tree"},
         [this](const std::string& victim) {
             fs::create_directories(saved("tree"));
             fs::create_directory_symlink(victim, saved("tree/sub"));
         },
         nullptr,
         0,
         "",
         ""},
        {"a folder whose own place is a link",
         {"tree"},
         [this](const std::string& victim) { fs::create_directory_symlink(victim, saved("tree")); },
         nullptr,
         0,
         "",
         ""},
        {"a file below a folder of its root that is a link",
         {"x.txt"},
         [this](const std::string& victim) { fs::create_directory_symlink(victim, saved("a")); },
         [this](Transfer& transfer) { transfer.receivedFiles[0].save_path = saved("a/x.txt"); },
         0,
         "",
         ""},
        {"a file whose target is a link to a file",
         {"t.txt"},
         [this](const std::string& victim) {
             fs::create_symlink(victim + "/t.txt", saved("t.txt"));
         },
         nullptr,
         1,
         "t (1).txt",
         "t.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::directory_entry& entry : fs::directory_iterator(m_saves.path())) {
            fs::remove_all(entry.path());
        }
        TempDir victim;
        writeTextFile(victim.file("t.txt"), "the user's t");
        writeTextFile(victim.file("kept.txt"), "kept");
        c.prepare(victim.str());
        std::vector<std::string> sources;
        for (const std::string& source : c.sources) {
            sources.push_back(m_sources.file(source));
        }
        Transfer transfer = makeTransfer(sources);
        if (c.place) {
            c.place(transfer);
            storeReceived(transfer);
        }
        const TreeSnapshot before = TreeSnapshot::take(victim.path());

        ASSERT_TRUE(runToEnd(transfer));
        const TreeSnapshot after = TreeSnapshot::take(victim.path());
        EXPECT_TRUE(before == after) << before.diff(after);
        EXPECT_EQ(entryOf(transfer.key()).task.st.successes, c.successes);
        if (!c.arrived.empty()) {
            EXPECT_EQ(readTextFile(saved(c.arrived)), readTextFile(m_sources.file(c.from)));
        }
    }
}

// The save folder the user chose may itself be a link: the task's files go
// where it leads.
TEST_F(ReceiveLinksTest, ASaveFolderThatIsALinkIsFollowed) {
    TempDir real;
    fs::create_directory_symlink(real.path(), saved("shortcut"));
    writeSource("tree/inner.txt", "inner");
    Transfer transfer = makeTransfer({writeSource("doc.txt", "doc"), m_sources.file("tree")});
    for (TransferFile& file : transfer.receivedFiles) {
        file.save_path = saved("shortcut/" + file.file_name);
    }
    storeReceived(transfer);
    ASSERT_TRUE(saveUrlBookmark(fileurl::fromPath(saved("shortcut")), transfer.received.uid,
                                transfer.received.uid, BookmarkSide::Receive));
    ASSERT_TRUE(runToEnd(transfer));
    EXPECT_EQ(entryOf(transfer.key()).task.st.successes, 2);
    EXPECT_EQ(readTextFile(real.file("doc.txt")), "doc");
    EXPECT_EQ(readTextFile(real.file("tree/inner.txt")), "inner");
}

}  // namespace
