#include "core/records/appdatadir.h"
#include "core/store/taskdirfiledb.h"
#include "engine/engineglobals.h"
#include "engine/folderdatabases.h"
#include "engine/taskstart.h"
#include "tests/engine/receivetesting.h"
#include "tests/support/gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>

namespace {

namespace fs = std::filesystem;

class ReceiveDispatchTest : public ReceiveTest {
protected:
    // Holds every read of a file's bytes (not a folder's listing) until
    // `release` opens, counting those held in `held`.
    void holdFileReads(const std::shared_ptr<Gate>& release,
                       const std::shared_ptr<std::atomic<int>>& held, bool plainFiles) {
        m_sender.setReadFault(
            [release, held, plainFiles](const FakeSender::Read& read, httplib::Response&) {
                if (plainFiles || !read.subpath.empty()) {
                    ++*held;
                    release->wait();
                }
                return false;
            });
    }
};

// However many files or pending folder entries a run has, no more of its
// jobs wait in the pool than it has workers: the next ones are posted as
// jobs end, whether the files come from the task, from a listing or from a
// folder's database when the task resumes. Everything still arrives.
TEST_F(ReceiveDispatchTest, FilesAndEntriesStartAsWorkersFreeUp) {
    constexpr int kWorkers = 2;
    constexpr int kFiles = 40;
    writeTextFile(appDataDir() + "/maxthreads", std::to_string(kWorkers));
    enum class Kind { PlainFiles, ListedEntries, PendingEntries };
    struct Case {
        const char* what;
        Kind kind;
    };
    const Case cases[] = {
        {"plain files", Kind::PlainFiles},
        {"the entries of a folder's listing", Kind::ListedEntries},
        {"a folder's pending entries at a resume", Kind::PendingEntries},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = "case" + std::to_string(number++);
        std::vector<std::string> files;
        std::vector<DirTaskEntry> entries;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(i) + ".txt";
            files.push_back(writeSource(folder + "/" + name, name));
            DirTaskEntry entry;
            entry.subpath = name;
            entry.total = static_cast<int64_t>(name.size());
            entries.push_back(entry);
        }
        const bool plain = c.kind == Kind::PlainFiles;
        const Transfer transfer =
            makeTransfer(plain ? files : std::vector<std::string>{m_sources.file(folder)});
        if (c.kind == Kind::PendingEntries) {
            ASSERT_TRUE(
                folderDatabase(transfer.key(), transfer.file(folder).uid)->addEntries(entries));
        }
        const size_t readsBefore = m_sender.reads().size();
        auto release = std::make_shared<Gate>();
        auto held = std::make_shared<std::atomic<int>>(0);
        holdFileReads(release, held, plain);
        // Opened whatever way the case ends, so the sender's workers go free.
        const std::shared_ptr<void> opener(nullptr, [release](void*) { release->open(); });

        tasksmrg_startTask(transfer.key());
        ASSERT_TRUE(waitUntil([&] { return held->load() >= kWorkers; }));
        EXPECT_LE(clientPool().waitingJobs(), static_cast<size_t>(kWorkers));
        release->open();
        ASSERT_TRUE(waitForEnd(transfer));

        const TaskEntry entry = entryOf(transfer.key());
        EXPECT_EQ(entry.task.st.successes, static_cast<int32_t>(entry.files.size()));
        for (const DirTaskEntry& e : entries) {
            const std::string place = plain ? e.subpath : folder + "/" + e.subpath;
            EXPECT_EQ(readTextFile(saved(place)), e.subpath);
        }
        std::set<std::string> listed;
        const std::vector<FakeSender::Read> reads = m_sender.reads();
        for (size_t i = readsBefore; i < reads.size(); ++i) {
            if (!plain && reads[i].subpath.empty()) {
                listed.insert(reads[i].fid);
            }
        }
        EXPECT_EQ(listed.size(), c.kind == Kind::ListedEntries ? 1u : 0u)
            << "pending entries are not listed again";
        m_sender.setReadFault(nullptr);
    }
}

}  // namespace
