#include "core/records/appdatadir.h"
#include "core/store/sqlite3db.h"
#include "core/store/taskdirfiledb.h"
#include "core/store/transfertaskdb.h"
#include "engine/filedownload.h"
#include "engine/folderdatabases.h"
#include "engine/taskremove.h"
#include "engine/taskstart.h"
#include "engine/temporarykey.h"
#include "engine/temporaryname.h"
#include "platform/uuid.h"
#include "tests/engine/receivetesting.h"
#include "tests/engine/taskresultcatcher.h"
#include "tests/support/gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

// Every received plain file and folder entry writes a temporary file of its
// own, made by its own download: what one wrote never goes under another's
// name, and no name a sender chooses is ever taken for a temporary file.

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int64_t kChunk = kSmallChunk;
const std::string kMark = "\xef\xbf\xbd";

// Every regular file below `root`, by its path relative to it, with the
// digest of its bytes.
std::map<std::string, std::string> filesBelow(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).string()] = sha256OfFile(entry.path().string());
        }
    }
    return files;
}

std::vector<std::string> sortedDigests(const std::map<std::string, std::string>& files) {
    std::vector<std::string> digests;
    for (const auto& [path, digest] : files) {
        digests.push_back(digest);
    }
    std::sort(digests.begin(), digests.end());
    return digests;
}

std::set<std::string> pathsOf(const std::map<std::string, std::string>& files) {
    std::set<std::string> paths;
    for (const auto& [path, digest] : files) {
        paths.insert(path);
    }
    return paths;
}

// A listing answer of a folder level with these entries, in this order.
std::string listingOf(const std::vector<std::pair<std::string, size_t>>& entries) {
    std::string body = "[";
    for (const auto& [name, size] : entries) {
        body += std::string(body.size() > 1 ? "," : "") + "{\"subpath\":\"" + name +
                "\",\"isdir\":false,\"total\":" + std::to_string(size) + "}";
    }
    return body + "]";
}

// What an earlier version recorded of a folder entry.
struct EarlierEntry {
    std::string subpath;
    std::string bytes;
    int32_t status = 0;
    int64_t offset = 0;
};

class TemporaryFilesTest : public ReceiveTest {
protected:
    void SetUp() override {
        ReceiveTest::SetUp();
        m_sender.setChunkSize(static_cast<int32_t>(kChunk));
        // One download at a time, so the order the files arrive in is the
        // order they were dispatched in.
        writeTextFile(appDataDir() + "/maxthreads", "1");
    }

    void emptyFolders() {
        for (const std::string& folder : {m_saves.str(), m_sources.str()}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
    }

    // A task an earlier version began, as that version left it: no key, the
    // folder "tree" with `entries` recorded in its database, the folder itself
    // recorded with `folderStatus`. Its temporary files are the caller's.
    Transfer storeEarlierFolderTask(const std::vector<EarlierEntry>& entries,
                                    int32_t folderStatus) {
        int64_t total = 0;
        std::vector<DirTaskEntry> listed;
        for (const EarlierEntry& entry : entries) {
            writeSource("tree/" + entry.subpath, entry.bytes);
            DirTaskEntry row;
            row.subpath = entry.subpath;
            row.total = static_cast<int64_t>(entry.bytes.size());
            listed.push_back(row);
            total += row.total;
        }
        Transfer transfer = makeTransfer({m_sources.file("tree")});
        const std::string tid = transfer.received.uid;
        const std::string treeFid = transfer.file("tree").uid;
        TransferTaskDb store(TransferTaskDb::Direction::Receive);
        fs::remove(store.taskDir(tid) + "/temporary_key");
        const std::shared_ptr<TaskDirFileDb> db = folderDatabase(transfer.key(), treeFid);
        EXPECT_TRUE(db->addEntries(listed));
        for (const EarlierEntry& entry : entries) {
            EXPECT_TRUE(db->setEntryStatus(entry.subpath, entry.status, entry.offset, ""));
        }
        EXPECT_TRUE(store.saveFileStatus(tid, treeFid,
                                         makeStatus(folderStatus, folderStatus == 1 ? total : 0)));
        return transfer;
    }

    // Removes the task and waits for the result.
    std::pair<bool, std::string> removeTask(const Transfer& transfer) {
        TaskResultCatcher result;
        tasksmgr_removeTask(transfer.key(), result.fn());
        const std::optional<TaskResult> got = result.wait(60s);
        EXPECT_TRUE(got.has_value()) << "the removal gave no result";
        return got ? std::pair{got->ok, got->error} : std::pair{false, std::string("no result")};
    }
};

enum class Restart { AFailureThenAStart, AQuitThenAStart };

// Entries whose saved names come out equal, or whose temporary names did
// (the name cut to make room for the tag), each end whole under a name of
// their own, also when the second of them was interrupted in the middle and
// the task started again; no file is left over.
TEST_F(TemporaryFilesTest, EntriesWhoseNamesMeetEachKeepTheirOwnBytes) {
    const std::string longStem(230, 'A');
    struct NameKind {
        const char* what;
        std::vector<std::string> sent;  // below the folder "tree"
        std::vector<std::string> savedAs;
        // Saved under one name: either of them may take " (1)".
        bool namesMeet;
    };
    const NameKind kinds[] = {
        {"control characters saved as stand-ins",
         {"a\x01.txt", "a\x1b.txt"},
         {"tree/a" + kMark + ".txt", "tree/a" + kMark + " (1).txt"},
         true},
        {"long names whose temporary names were cut to one",
         {longStem + "1.bin", longStem + "2.bin"},
         {"tree/" + longStem + "1.bin", "tree/" + longStem + "2.bin"},
         false},
        {"folders saved as one",
         {"d\x01/inner.txt", "d\x02/inner.txt"},
         {"tree/d" + kMark + "/inner.txt", "tree/d" + kMark + "/inner (1).txt"},
         true},
    };
    uint32_t seed = 0;
    for (const NameKind& kind : kinds) {
        for (const Restart restart : {Restart::AFailureThenAStart, Restart::AQuitThenAStart}) {
            SCOPED_TRACE(std::string(kind.what) + (restart == Restart::AFailureThenAStart
                                                       ? ", a failure then a start"
                                                       : ", a quit then a start"));
            emptyFolders();
            std::map<std::string, std::string> sources;
            for (size_t i = 0; i < kind.sent.size(); ++i) {
                const std::string content = patternBytes(4 * kChunk + 7 * i + 3, ++seed);
                sources[kind.savedAs[i]] = sha256Hex(content);
                writeSource("tree/" + kind.sent[i], content);
            }
            const Transfer transfer = makeTransfer({m_sources.file("tree")});

            // The entry that comes second is interrupted past its second chunk.
            auto first = std::make_shared<std::string>();
            auto interrupted = std::make_shared<std::atomic<bool>>(false);
            auto reached = std::make_shared<Gate>();
            auto release = std::make_shared<Gate>();
            const std::vector<std::string> entries = kind.sent;
            m_sender.setReadFault([=, this](const FakeSender::Read& read, httplib::Response& res) {
                if (std::find(entries.begin(), entries.end(), read.subpath) == entries.end()) {
                    return false;
                }
                if (first->empty()) {
                    *first = read.subpath;
                }
                if (read.subpath == *first || read.offset != 2 * kChunk ||
                    interrupted->exchange(true)) {
                    return false;
                }
                if (restart == Restart::AQuitThenAStart) {
                    m_sender.sendPartlyAndHold(res, "", kChunk, reached, release);
                } else {
                    res.status = 500;
                    res.set_content("The disk of the other device failed.", "text/plain");
                }
                return true;
            });
            if (restart == Restart::AFailureThenAStart) {
                ASSERT_TRUE(runToEnd(transfer));
                ASSERT_EQ(entryOf(transfer.key()).task.st.failed, 1);
            } else {
                tasksmrg_startTask(transfer.key());
                ASSERT_TRUE(reached->waitFor(60s));
                restartEngine();
                release->open();
            }
            ASSERT_TRUE(interrupted->load());

            ASSERT_TRUE(runToEnd(transfer));
            m_sender.setReadFault(nullptr);
            const TaskEntry entry = entryOf(transfer.key());
            EXPECT_EQ(entry.task.st.successes, 1);
            EXPECT_EQ(entry.task.st.failed, 0);
            const std::map<std::string, std::string> saved = filesBelow(m_saves.str());
            EXPECT_EQ(pathsOf(saved), pathsOf(sources)) << "a name each, and nothing more";
            if (kind.namesMeet) {
                EXPECT_EQ(sortedDigests(saved), sortedDigests(sources)) << "each its own bytes";
            } else {
                EXPECT_EQ(saved, sources) << "each its own bytes";
            }
        }
    }
}

enum class Kind { FolderEntry, PlainFile };
enum class Then { RunsToTheEnd, IsDeletedWhileTheOtherArrives };

// A sender names one file exactly like what a download of another would
// have written to if its tag came from the ids the sender chose, and the
// other arrives after it: the first keeps its name and bytes, the other
// writes a file of its own. Deleting the task meanwhile deletes that file
// only; the first stays.
TEST_F(TemporaryFilesTest, ANameTheSenderChoseIsNeverTakenForATemporaryFile) {
    const std::string small = patternBytes(1000, 1);
    const std::string big = patternBytes(4 * kChunk + 5, 2);
    for (const Kind kind : {Kind::FolderEntry, Kind::PlainFile}) {
        for (const Then then : {Then::RunsToTheEnd, Then::IsDeletedWhileTheOtherArrives}) {
            const bool inFolder = kind == Kind::FolderEntry;
            const bool deleted = then == Then::IsDeletedWhileTheOtherArrives;
            SCOPED_TRACE(std::string(inFolder ? "folder entries" : "plain files") +
                         (deleted ? ", deleted meanwhile" : ", to the end"));
            emptyFolders();
            Transfer transfer;
            std::string lookalike;  // the sender's name
            std::string bigFid;
            std::string bigSubpath;
            std::string listing;  // of the folder
            if (inFolder) {
                writeSource("tree/v.txt", big);
                transfer = makeTransfer({m_sources.file("tree")});
                bigFid = transfer.file("tree").uid;
                bigSubpath = "v.txt";
                lookalike =
                    temporaryName("v.txt", legacyTemporaryTag(transfer.received.uid, bigFid));
                writeSource("tree/" + lookalike, small);
                // The lookalike is listed, and so fetched, first.
                listing = listingOf({{lookalike, small.size()}, {"v.txt", big.size()}});
            } else {
                transfer =
                    makeTransfer({writeSource("v.txt", big), writeSource("lookalike.src", small)});
                bigFid = transfer.file("v.txt").uid;
                lookalike =
                    temporaryName("v.txt", legacyTemporaryTag(transfer.received.uid, bigFid));
                const std::string lookalikeFid = transfer.file("lookalike.src").uid;
                for (TransferFile& file : transfer.receivedFiles) {
                    if (file.file_name == "lookalike.src") {
                        file.file_name = lookalike;
                        file.save_path = saved(lookalike);
                    }
                }
                storeReceived(transfer);
                // A file that failed before comes first.
                ASSERT_TRUE(TransferTaskDb(TransferTaskDb::Direction::Receive)
                                .saveFileStatus(transfer.received.uid, lookalikeFid,
                                                makeStatus(-1, 0, false, "failed before")));
            }
            const std::string lookalikeAt =
                inFolder ? saved("tree/" + lookalike) : saved(lookalike);
            const std::string bigAt = inFolder ? saved("tree/v.txt") : saved("v.txt");

            const FakeSender::ReadFault answerListing = answerListings(listing, "");
            if (!deleted) {
                if (inFolder) {
                    m_sender.setReadFault(answerListing);
                }
                ASSERT_TRUE(runToEnd(transfer));
                m_sender.setReadFault(nullptr);
                EXPECT_EQ(entryOf(transfer.key()).task.st.failed, 0);
                EXPECT_EQ(sha256OfFile(lookalikeAt), sha256Hex(small));
                EXPECT_EQ(sha256OfFile(bigAt), sha256Hex(big));
                EXPECT_EQ(filesBelow(m_saves.str()).size(), 2u);
                const auto [ok, error] = removeTask(transfer);
                EXPECT_TRUE(ok) << error;
                EXPECT_EQ(sha256OfFile(lookalikeAt), sha256Hex(small)) << "a finished file stays";
                continue;
            }
            auto reached = std::make_shared<Gate>();
            auto release = std::make_shared<Gate>();
            m_sender.setReadFault([=, this](const FakeSender::Read& read, httplib::Response& res) {
                if (inFolder && answerListing(read, res)) {
                    return true;
                }
                if (read.fid != bigFid || read.subpath != bigSubpath || read.offset != 2 * kChunk) {
                    return false;
                }
                m_sender.sendPartlyAndHold(res, "", kChunk, reached, release);
                return true;
            });
            tasksmrg_startTask(transfer.key());
            ASSERT_TRUE(reached->waitFor(60s));
            ASSERT_EQ(sha256OfFile(lookalikeAt), sha256Hex(small)) << "arrived first";
            const auto [ok, error] = removeTask(transfer);
            release->open();
            m_sender.setReadFault(nullptr);
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(sha256OfFile(lookalikeAt), sha256Hex(small));
            EXPECT_FALSE(fs::exists(bigAt));
            EXPECT_EQ(filesBelow(m_saves.str()).size(), 1u) << "the download's own file went";
        }
    }
}

// A task of this version has its key from the moment it is stored, so
// nothing of a task that never ran is taken for an earlier version's
// temporary file: deleted before its first start, it leaves a file named
// like one (another transfer's finished file, say) as it is.
TEST_F(TemporaryFilesTest, ATaskHasItsKeyFromTheStart) {
    const Transfer transfer = makeTransfer({writeSource("v.txt", "to come")});
    std::optional<TemporaryKey> key;
    std::string error;
    ASSERT_TRUE(readTemporaryKey(transfer.received.uid, key, error)) << error;
    ASSERT_TRUE(key);
    EXPECT_EQ(key->legacy, LegacyTemporaries::None);
    const std::string lookalike = saved(temporaryName(
        "v.txt", legacyTemporaryTag(transfer.received.uid, transfer.file("v.txt").uid)));
    writeTextFile(lookalike, "another transfer's");
    restartEngine();
    ASSERT_TRUE(drainTaskQueue());
    const auto [ok, text] = removeTask(transfer);
    EXPECT_TRUE(ok) << text;
    EXPECT_EQ(readTextFile(lookalike), "another transfer's");
}

// A task whose key cannot be read, or whose stored text is no key, writes
// and names nothing: each of its files fails with a text that says why (and
// never shows what was stored), and nothing is made in the save folder or
// asked of the sender.
TEST_F(TemporaryFilesTest, ATaskWithoutItsKeyWritesNothing) {
    const std::string notAKey = "Read temporary key failed. The stored text is not a key.";
    struct Case {
        const char* what;
        std::optional<std::string> stored;  // none: a folder at the key's place
        std::string error;
    };
    const Case cases[] = {
        {"a folder at the key's place", std::nullopt,
         std::string("Read temporary key failed. Read file error. ") + std::strerror(EISDIR)},
        {"no key, adopted", " adopted", notAKey},
        {"no key, adopting", " adopting", notAKey},
        {"words", "not a key", notAKey},
        {"a key with more after it", platform::newUuid() + " adopted later", notAKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyFolders();
        writeSource("tree/a.txt", "in the folder");
        const Transfer transfer =
            makeTransfer({writeSource("p.txt", "plain"), m_sources.file("tree")});
        const std::string keyFile =
            TransferTaskDb(TransferTaskDb::Direction::Receive).taskDir(transfer.received.uid) +
            "/temporary_key";
        fs::remove(keyFile);
        if (c.stored) {
            writeTextFile(keyFile, *c.stored);
        } else {
            fs::create_directory(keyFile);
        }
        const size_t readsBefore = m_sender.reads().size();
        ASSERT_TRUE(runToEnd(transfer));
        const TaskEntry entry = entryOf(transfer.key());
        EXPECT_EQ(entry.task.st.failed, 2);
        for (const TransferFile& file : entry.files) {
            SCOPED_TRACE(file.file_name);
            EXPECT_EQ(file.st.status, TransferFileStatus::kFailed);
            EXPECT_FALSE(file.st.remote);
            EXPECT_EQ(file.st.error, c.error);
        }
        EXPECT_TRUE(fs::is_empty(m_saves.path()));
        EXPECT_EQ(m_sender.reads().size(), readsBefore) << "nothing was asked of the sender";
    }
}

enum class First { Start, Delete };

// At its first start the task's temporary files are taken over: a plain
// file and an entry resume from their committed offsets. A file that two
// entries shared goes and both are fetched again: whose bytes it holds
// cannot be told, so the one recorded done, named already, is saved a second
// time. A finished file that only looks like another's temporary file is
// never taken for one: that other starts from 0. Deleting the task instead
// removes its temporary files, the shared one too, and keeps every finished
// file, lookalikes included.
TEST_F(TemporaryFilesTest, AnEarlierVersionsTemporaryFilesAreTakenOver) {
    for (const First first : {First::Start, First::Delete}) {
        SCOPED_TRACE(first == First::Start ? "started" : "deleted before its first start");
        emptyFolders();
        // A task that an earlier version began: it has no key yet, its
        // temporary files were named with the tag of the task and file ids
        // alone, which a sender knows, and one tag served all entries of a
        // folder. What the save folder holds once every file arrived: name,
        // bytes.
        std::map<std::string, std::string> arrived;
        arrived["p.bin"] = patternBytes(4 * kChunk + 1, 11);
        arrived["q.bin"] = patternBytes(2 * kChunk + 2, 12);
        arrived["tree/e.bin"] = patternBytes(4 * kChunk + 3, 13);
        arrived["tree/c" + kMark + ".txt"] = patternBytes(kChunk + 4, 14);
        // Fetched again in the order of their names: the first entry's second
        // copy, then the second entry.
        arrived["tree/c" + kMark + " (1).txt"] = arrived["tree/c" + kMark + ".txt"];
        arrived["tree/c" + kMark + " (2).txt"] = patternBytes(3 * kChunk + 5, 15);
        arrived["tree/e2.bin"] = patternBytes(2 * kChunk + 6, 16);
        writeSource("tree/e.bin", arrived["tree/e.bin"]);
        writeSource("tree/c\x01.txt", arrived["tree/c" + kMark + ".txt"]);
        writeSource("tree/c\x02.txt", arrived["tree/c" + kMark + " (2).txt"]);
        writeSource("tree/e2.bin", arrived["tree/e2.bin"]);
        Transfer transfer = makeTransfer(
            {writeSource("p.bin", arrived["p.bin"]), writeSource("q.bin", arrived["q.bin"]),
             writeSource("look.src", "a finished file"), m_sources.file("tree")});
        const std::string tid = transfer.received.uid;
        const std::string plainFid = transfer.file("p.bin").uid;
        const std::string treeFid = transfer.file("tree").uid;
        const std::string lookFid = transfer.file("look.src").uid;
        const std::string treeTag = legacyTemporaryTag(tid, treeFid);
        // Finished files of the task that the sender named like the temporary
        // file of another file or entry (q.bin, tree/e2.bin, both begun).
        const std::string plainLookalike =
            temporaryName("q.bin", legacyTemporaryTag(tid, transfer.file("q.bin").uid));
        for (TransferFile& file : transfer.receivedFiles) {
            if (file.uid == lookFid) {
                file.file_name = plainLookalike;
                file.save_path = saved(plainLookalike);
            }
        }
        storeReceived(transfer);
        TransferTaskDb store(TransferTaskDb::Direction::Receive);
        fs::remove(store.taskDir(tid) + "/temporary_key");

        ASSERT_TRUE(store.saveFileStatus(tid, plainFid, makeStatus(0, 2 * kChunk)));
        // Two of p.bin's four chunks had arrived.
        const std::string plainTemporary =
            saved(temporaryName("p.bin", legacyTemporaryTag(tid, plainFid)));
        writeTextFile(plainTemporary, arrived["p.bin"].substr(0, 2 * kChunk));
        ASSERT_TRUE(store.saveFileStatus(tid, transfer.file("q.bin").uid, makeStatus(0, kChunk)));
        ASSERT_TRUE(store.saveFileStatus(tid, lookFid, makeStatus(1, 15)));
        arrived[plainLookalike] = "a finished file";
        writeTextFile(saved(plainLookalike), arrived[plainLookalike]);

        const std::string entryLookalike = temporaryName("e2.bin", treeTag);
        std::vector<DirTaskEntry> listed;
        for (const auto& [subpath, total] :
             std::vector<std::pair<std::string, int64_t>>{{"c\x01.txt", kChunk + 4},
                                                          {"c\x02.txt", 3 * kChunk + 5},
                                                          {"e.bin", 4 * kChunk + 3},
                                                          {"e2.bin", 2 * kChunk + 6},
                                                          {entryLookalike, 9}}) {
            DirTaskEntry entry;
            entry.subpath = subpath;
            entry.total = total;
            listed.push_back(entry);
        }
        const std::shared_ptr<TaskDirFileDb> db = folderDatabase(transfer.key(), treeFid);
        ASSERT_TRUE(db->addEntries(listed));
        ASSERT_TRUE(db->setEntryStatus("e.bin", 0, 2 * kChunk, ""));
        // Two of tree/e.bin's four chunks had arrived.
        const std::string entryTemporary = saved("tree/" + temporaryName("e.bin", treeTag));
        writeTextFile(entryTemporary, arrived["tree/e.bin"].substr(0, 2 * kChunk));
        // The first of two entries saved under one name was done and named;
        // the second then wrote a chunk into the file they shared.
        ASSERT_TRUE(db->setEntryStatus("c\x01.txt", 1, kChunk + 4, ""));
        writeTextFile(saved("tree/c" + kMark + ".txt"), arrived["tree/c" + kMark + ".txt"]);
        ASSERT_TRUE(db->setEntryStatus("c\x02.txt", 0, kChunk, ""));
        const std::string sharedTemporary =
            saved("tree/" + temporaryName("c" + kMark + ".txt", treeTag));
        writeTextFile(sharedTemporary, arrived["tree/c" + kMark + " (2).txt"].substr(0, kChunk));
        ASSERT_TRUE(db->setEntryStatus("e2.bin", 0, kChunk, ""));
        ASSERT_TRUE(db->setEntryStatus(entryLookalike, 1, 9, ""));
        arrived["tree/" + entryLookalike] = "finished!";
        writeTextFile(saved("tree/" + entryLookalike), arrived["tree/" + entryLookalike]);

        if (first == First::Delete) {
            // Listed as at the start after the upgrade.
            restartEngine();
            ASSERT_TRUE(drainTaskQueue());
            const auto [ok, error] = removeTask(transfer);
            EXPECT_TRUE(ok) << error;
            for (const std::string& temporary : {plainTemporary, entryTemporary}) {
                EXPECT_FALSE(fs::exists(temporary)) << temporary;
            }
            // It may hold either entry's bytes, and the task is gone.
            EXPECT_FALSE(fs::exists(sharedTemporary));
            EXPECT_EQ(readTextFile(saved(plainLookalike)), "a finished file");
            EXPECT_EQ(readTextFile(saved("tree/" + entryLookalike)), "finished!");
            EXPECT_TRUE(fs::exists(saved("tree/c" + kMark + ".txt")));
            continue;
        }
        const size_t readsBefore = m_sender.reads().size();
        ASSERT_TRUE(runToEnd(transfer));
        EXPECT_EQ(entryOf(transfer.key()).task.st.successes, 4);
        std::map<std::string, std::string> expected;
        for (const auto& [name, bytes] : arrived) {
            expected[name] = sha256Hex(bytes);
        }
        EXPECT_EQ(filesBelow(m_saves.str()), expected) << "every file whole, and nothing more";
        std::map<std::string, int64_t> firstOffset;
        const std::vector<FakeSender::Read> reads = m_sender.reads();
        for (size_t i = readsBefore; i < reads.size(); ++i) {
            firstOffset.emplace(reads[i].fid + "/" + reads[i].subpath, reads[i].offset);
        }
        const std::map<std::string, int64_t> resumedOrFetched = {
            {plainFid + "/", 2 * kChunk},     {transfer.file("q.bin").uid + "/", 0},
            {treeFid + "/e.bin", 2 * kChunk}, {treeFid + "/c\x01.txt", 0},
            {treeFid + "/c\x02.txt", 0},      {treeFid + "/e2.bin", 0},
        };
        EXPECT_EQ(firstOffset, resumedOrFetched) << "what was fetched, and from where";
        std::optional<TemporaryKey> key;
        std::string error;
        ASSERT_TRUE(readTemporaryKey(tid, key, error)) << error;
        ASSERT_TRUE(key);
        EXPECT_EQ(key->legacy, LegacyTemporaries::Adopted);
    }
}

// Entries whose saved names met shared one temporary file in an earlier
// version, which recorded an entry done and then named it. Whatever that
// version was stopped at, every entry ends under a name with its own bytes,
// and no temporary file is left: where the shared file may hold an entry
// recorded done but never named, the entries that shared it are fetched
// again (one named already gets a second copy), also in a folder recorded
// done, and also where a run of this version was ended in the middle of
// that.
TEST_F(TemporaryFilesTest, EntriesAnEarlierVersionRecordedDoneAreNeverLost) {
    const std::string a1 = patternBytes(2 * kChunk + 1, 21);
    const std::string a2 = patternBytes(2 * kChunk + 2, 22);
    const std::string u = patternBytes(kChunk + 3, 23);
    const std::string first = "tree/a" + kMark + ".bin";
    const std::string second = "tree/a" + kMark + " (1).bin";
    const std::string third = "tree/a" + kMark + " (2).bin";
    struct State {
        const char* what;
        std::vector<EarlierEntry> entries;
        int32_t folderStatus;
        std::string sharedBytes;                   // in the shared temporary file
        std::map<std::string, std::string> named;  // got their names then
        bool adopting;                             // a run of this version began it
        std::map<std::string, std::string> saved;  // in the end
    };
    const State states[] = {
        {"stopped at its first naming",
         {{"a\x01.bin", a1, 1, static_cast<int64_t>(a1.size())},
          {"a\x02.bin", a2, 0, 0},
          {"u.bin", u, 0, 0}},
         0,
         a1,
         {},
         false,
         {{first, a1}, {second, a2}, {"tree/u.bin", u}}},
        {"stopped at its last naming",
         {{"a\x01.bin", a1, 1, static_cast<int64_t>(a1.size())},
          {"a\x02.bin", a2, 1, static_cast<int64_t>(a2.size())},
          {"u.bin", u, 1, static_cast<int64_t>(u.size())}},
         1,
         a2,
         {{first, a1}, {"tree/u.bin", u}},
         false,
         {{first, a1}, {second, a1}, {third, a2}, {"tree/u.bin", u}}},
        {"a run of this version ended before the shared file went",
         {{"a\x01.bin", a1, 0, 0},
          {"a\x02.bin", a2, 0, 0},
          {"u.bin", u, 1, static_cast<int64_t>(u.size())}},
         1,
         a1,
         {{"tree/u.bin", u}},
         true,
         {{first, a1}, {second, a2}, {"tree/u.bin", u}}},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.what);
        emptyFolders();
        const Transfer transfer = storeEarlierFolderTask(state.entries, state.folderStatus);
        const std::string tid = transfer.received.uid;
        const std::string treeTag = legacyTemporaryTag(tid, transfer.file("tree").uid);
        writeTextFile(saved("tree/" + temporaryName("a" + kMark + ".bin", treeTag)),
                      state.sharedBytes);
        for (const auto& [name, bytes] : state.named) {
            writeTextFile(saved(name), bytes);
        }
        if (state.adopting) {
            TransferTaskDb store(TransferTaskDb::Direction::Receive);
            ASSERT_TRUE(store.saveTemporaryKey(tid, platform::newUuid() + " adopting"));
        }
        restartEngine();

        ASSERT_TRUE(runToEnd(transfer));
        const TaskEntry entry = entryOf(transfer.key());
        EXPECT_EQ(entry.task.st.successes, 1);
        EXPECT_EQ(entry.task.st.failed, 0);
        std::map<std::string, std::string> expected;
        for (const auto& [name, bytes] : state.saved) {
            expected[name] = sha256Hex(bytes);
        }
        EXPECT_EQ(filesBelow(m_saves.str()), expected) << "every entry whole, and nothing more";
        std::optional<TemporaryKey> key;
        std::string error;
        ASSERT_TRUE(readTemporaryKey(tid, key, error)) << error;
        ASSERT_TRUE(key);
        EXPECT_EQ(key->legacy, LegacyTemporaries::Adopted);
    }
}

// A file standing at an earlier version's temporary name that does not hold
// what this device recorded of that file or entry is not the task's own (a
// sender can name a file so): it is never taken over, and stays as it is.
// A file recorded done got its name then and is not fetched again; one
// that was not done starts from 0.
TEST_F(TemporaryFilesTest, AFileThatDoesNotHoldWhatWasRecordedIsNeverTakenOver) {
    const std::string content = patternBytes(4 * kChunk + 9, 31);
    const std::string foreign = patternBytes(3 * kChunk, 32);
    struct Case {
        const char* what;
        bool inFolder;
        int32_t status;
        int64_t offset;
        std::optional<int64_t> firstRead;  // none: not fetched at all
    };
    const Case cases[] = {
        {"a plain file under way", false, 0, 2 * kChunk, 0},
        {"a plain file recorded done", false, 1, static_cast<int64_t>(content.size()),
         std::nullopt},
        {"a folder entry under way", true, 0, 2 * kChunk, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyFolders();
        Transfer transfer;
        std::string target;
        std::string lookalike;
        std::string fid;
        std::string subpath;
        if (c.inFolder) {
            transfer = storeEarlierFolderTask({{"v.bin", content, c.status, c.offset}}, 0);
            fid = transfer.file("tree").uid;
            subpath = "v.bin";
            target = saved("tree/v.bin");
            lookalike = saved(
                "tree/" + temporaryName("v.bin", legacyTemporaryTag(transfer.received.uid, fid)));
        } else {
            transfer = makeTransfer({writeSource("v.bin", content)});
            fid = transfer.file("v.bin").uid;
            target = saved("v.bin");
            lookalike =
                saved(temporaryName("v.bin", legacyTemporaryTag(transfer.received.uid, fid)));
            TransferTaskDb store(TransferTaskDb::Direction::Receive);
            fs::remove(store.taskDir(transfer.received.uid) + "/temporary_key");
            ASSERT_TRUE(
                store.saveFileStatus(transfer.received.uid, fid, makeStatus(c.status, c.offset)));
        }
        if (c.status == 1) {
            writeTextFile(target, content);
        }
        // Another transfer's finished file, named by its sender.
        writeTextFile(lookalike, foreign);
        restartEngine();
        const size_t readsBefore = m_sender.reads().size();

        ASSERT_TRUE(runToEnd(transfer));
        EXPECT_EQ(entryOf(transfer.key()).task.st.failed, 0);
        EXPECT_EQ(sha256OfFile(target), sha256Hex(content));
        EXPECT_EQ(sha256OfFile(lookalike), sha256Hex(foreign)) << "left as it is";
        EXPECT_EQ(filesBelow(m_saves.str()).size(), 2u) << "no second copy";
        std::optional<int64_t> firstRead;
        const std::vector<FakeSender::Read> reads = m_sender.reads();
        for (size_t i = readsBefore; i < reads.size() && !firstRead; ++i) {
            if (reads[i].fid == fid && reads[i].subpath == subpath) {
                firstRead = reads[i].offset;
            }
        }
        EXPECT_EQ(firstRead, c.firstRead);
    }
}

// Entries that shared an earlier version's temporary file are recorded to be
// fetched again before that file goes: while that record cannot be written,
// the file stays, with the bytes of the entry recorded done that it may be
// the only copy of, and the takeover is tried again at the next start.
TEST_F(TemporaryFilesTest, ASharedFileGoesOnlyOnceItsEntriesAreRecordedToBeFetchedAgain) {
    const std::string a1 = patternBytes(2 * kChunk + 1, 41);
    const std::string a2 = patternBytes(2 * kChunk + 2, 42);
    const Transfer transfer = storeEarlierFolderTask(
        {{"a\x01.bin", a1, 1, static_cast<int64_t>(a1.size())}, {"a\x02.bin", a2, 0, 0}}, 0);
    const std::string tid = transfer.received.uid;
    const std::string treeFid = transfer.file("tree").uid;
    const std::string shared =
        saved("tree/" + temporaryName("a" + kMark + ".bin", legacyTemporaryTag(tid, treeFid)));
    writeTextFile(shared, a1);
    const std::string dbPath = taskDirFileDbPath(tid, TransferTaskDb::Direction::Receive, treeFid);
    const char* refuseReset =
        "create trigger refuse_reset before update of status on dirtask "
        "when old.status = 1 and new.status = 0 begin select raise(abort, 'disk failed'); end;";
    {
        Sqlite3DB raw;
        ASSERT_TRUE(raw.open(dbPath, "", Sqlite3DB::kOpenCreate)) << raw.lastError();
        std::string error;
        ASSERT_EQ(raw.exec(refuseReset, &error), 0) << error;
    }
    restartEngine();
    ASSERT_TRUE(runToEnd(transfer));
    EXPECT_EQ(sha256OfFile(shared), sha256Hex(a1)) << "the only copy of a done entry stays";
    std::optional<TemporaryKey> key;
    std::string error;
    ASSERT_TRUE(readTemporaryKey(tid, key, error)) << error;
    ASSERT_TRUE(key);
    EXPECT_EQ(key->legacy, LegacyTemporaries::Adopting) << "to be tried again";

    {
        Sqlite3DB raw;
        ASSERT_TRUE(raw.open(dbPath, "", Sqlite3DB::kOpenCreate)) << raw.lastError();
        ASSERT_EQ(raw.exec("drop trigger refuse_reset;", &error), 0) << error;
    }
    restartEngine();
    ASSERT_TRUE(runToEnd(transfer));
    EXPECT_EQ(entryOf(transfer.key()).task.st.failed, 0);
    std::multiset<std::string> digests;
    for (const auto& [path, digest] : filesBelow(m_saves.str())) {
        EXPECT_EQ(path.find(kDownloadingSuffix), std::string::npos) << path << " is left";
        digests.insert(digest);
    }
    EXPECT_EQ(digests.count(sha256Hex(a1)), 1u) << "the done entry has its bytes under a name";
    EXPECT_GE(digests.count(sha256Hex(a2)), 1u);
    ASSERT_TRUE(readTemporaryKey(tid, key, error)) << error;
    EXPECT_EQ(key->legacy, LegacyTemporaries::Adopted);
}

}  // namespace
