#include "core/json/jsonvalue.h"
#include "core/store/transfertaskdb.h"
#include "core/util/fileurl.h"
#include "core/util/shorttext.h"
#include "engine/engineglobals.h"
#include "engine/filedownload.h"
#include "engine/folderdatabases.h"
#include "engine/taskmgrinit.h"
#include "engine/taskstart.h"
#include "engine/taskstop.h"
#include "tests/engine/receivetesting.h"
#include "tests/support/gate.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kChunk = kSmallChunk;

std::vector<int64_t> offsetsRead(const FakeSender& sender, const std::string& fid) {
    std::vector<int64_t> offsets;
    for (const FakeSender::Read& read : sender.reads()) {
        if (read.fid == fid) {
            offsets.push_back(read.offset);
        }
    }
    return offsets;
}

std::vector<std::pair<int32_t, int64_t>> reported(const FakeSender& sender,
                                                  const std::string& fid) {
    std::vector<std::pair<int32_t, int64_t>> reports;
    for (const TransferFileStatus& st : sender.reportsOf(fid)) {
        reports.emplace_back(st.status, st.offset);
    }
    return reports;
}

using ReceiveTaskTest = ReceiveTest;

// The sender's real chunk size: a file of exactly one chunk needs a second,
// empty answer to end; the empty file ends with its first answer.
TEST_F(ReceiveTaskTest, FilesArriveWholeChunkByChunk) {
    struct Case {
        std::string name;
        int64_t size;
        std::vector<int64_t> offsets;
        std::vector<std::pair<int32_t, int64_t>> reports;
    };
    const std::vector<Case> cases = {
        {"empty.bin", 0, {0}, {{1, 0}}},
        {"ten.bin", 10 * kMiB, {0, 10 * kMiB}, {{0, 10 * kMiB}, {1, 10 * kMiB}}},
        {"big.bin",
         25 * kMiB,
         {0, 10 * kMiB, 20 * kMiB},
         {{0, 10 * kMiB}, {0, 20 * kMiB}, {1, 25 * kMiB}}},
    };
    std::vector<std::string> sources;
    std::map<std::string, std::string> digests;
    for (const Case& c : cases) {
        const std::string content = patternBytes(static_cast<size_t>(c.size), c.name.size());
        sources.push_back(writeSource(c.name, content));
        digests[c.name] = sha256Hex(content);
    }
    const Transfer transfer = makeTransfer(sources);
    tasksmrg_startTask(transfer.key());
    ASSERT_TRUE(waitForEnd(transfer));

    const TaskEntry entry = entryOf(transfer.key());
    EXPECT_EQ(entry.task.st.successes, 3);
    EXPECT_EQ(entry.task.st.failed, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TransferFile& file = transfer.file(c.name);
        EXPECT_EQ(sha256OfFile(saved(c.name)), digests[c.name]);
        EXPECT_FALSE(fs::exists(saved(temporaryNameOf(transfer, c.name))));
        EXPECT_EQ(offsetsRead(m_sender, file.uid), c.offsets);
        EXPECT_EQ(fileOf(transfer.key(), file.uid).st.status, 1);
        EXPECT_EQ(fileOf(transfer.key(), file.uid).st.offset, c.size);
        ASSERT_TRUE(
            waitUntil([&] { return m_sender.reportsOf(file.uid).size() >= c.reports.size(); }));
        EXPECT_EQ(reported(m_sender, file.uid), c.reports);
    }
    EXPECT_EQ(m_sender.server().requestsTo("/").size(), 1u)
        << "the sender answered at its stored address";
    EXPECT_EQ(m_sender.server().requestsTo("/task/recv/start").size(), 1u);
}

bool anyFailureReported(const FakeSender& sender, const std::string& fid) {
    for (const TransferFileStatus& st : sender.reportsOf(fid)) {
        if (st.status < 0) {
            return true;
        }
    }
    return false;
}

// A stop while a chunk arrives aborts it and tells the sender; the next start
// asks again from the offset committed before the stop, whatever part of the
// aborted chunk reached the temporary file.
TEST_F(ReceiveTaskTest, StopDuringAChunkThenResumeFromTheCommittedOffset) {
    m_sender.setChunkSize(kChunk);
    const auto content = std::make_shared<const std::string>(patternBytes(16 * kChunk + 123, 7));
    const Transfer transfer = makeTransfer({writeSource("movie.bin", *content)});
    const TaskKey key = transfer.key();
    const std::string fid = transfer.file("movie.bin").uid;
    const int64_t stallAt = 4 * kChunk;
    auto reached = std::make_shared<Gate>();
    auto release = std::make_shared<Gate>();
    auto stalled = std::make_shared<std::atomic<bool>>(false);
    m_sender.setReadFault([=, this](const FakeSender::Read& read, httplib::Response& res) {
        if (read.offset != stallAt || stalled->exchange(true)) {
            return false;
        }
        m_sender.sendPartlyAndHold(res, content->substr(stallAt, kChunk / 2), kChunk, reached,
                                   release);
        return true;
    });

    tasksmrg_startTask(key);
    ASSERT_TRUE(reached->waitFor(60s));
    ASSERT_TRUE(waitUntil([&] { return fileOf(key, fid).st.offset == stallAt; }));
    tasksmgr_stopTask(key);
    ASSERT_TRUE(waitUntil([&] { return !entryOf(key).isRunning(); }));
    ASSERT_TRUE(
        waitUntil([&] { return m_sender.server().requestsTo("/task/recv/stop").size() == 1; }));
    release->open();
    EXPECT_EQ(fileOf(key, fid).st.status, 0) << "a stop is no failure";
    EXPECT_GE(fs::file_size(saved(temporaryNameOf(transfer, "movie.bin"))),
              static_cast<uintmax_t>(stallAt));

    const size_t readsBefore = m_sender.reads().size();
    tasksmrg_startTask(key);
    ASSERT_TRUE(waitForEnd(transfer));
    EXPECT_EQ(sha256OfFile(saved("movie.bin")), sha256Hex(*content));
    const std::vector<FakeSender::Read> reads = m_sender.reads();
    ASSERT_GT(reads.size(), readsBefore);
    EXPECT_EQ(reads[readsBefore].offset, stallAt) << "resumed at the committed offset";
    EXPECT_EQ(entryOf(key).task.st.successes, 1);
    EXPECT_EQ(entryOf(key).task.st.failed, 0);
    EXPECT_FALSE(anyFailureReported(m_sender, fid)) << "the aborted chunk was not reported";
}

// A quit while a chunk arrives is no failure either: the file stays
// unfinished at the offset committed before the quit, nothing reaches the
// sender as a failure, and the next start resumes it from there and ends it
// done on both sides. A plain file and a folder's entry alike.
TEST_F(ReceiveTaskTest, AQuitDuringAChunkIsNoFailure) {
    m_sender.setChunkSize(kChunk);
    const std::string content = patternBytes(6 * kChunk + 9, 21);
    const int64_t stallAt = 3 * kChunk;
    for (const bool inFolder : {false, true}) {
        SCOPED_TRACE(inFolder ? "folder entry" : "plain file");
        const OneFile one = sendOneFile("clip.bin", content, !inFolder);
        const Transfer& transfer = one.transfer;
        const std::string tid = transfer.received.uid;
        const std::string fid = one.fid;
        const std::string subpath = one.subpath;
        auto reached = std::make_shared<Gate>();
        auto release = std::make_shared<Gate>();
        auto stalled = std::make_shared<std::atomic<bool>>(false);
        m_sender.setReadFault([=, this](const FakeSender::Read& read, httplib::Response& res) {
            if (read.fid != fid || read.subpath != subpath || read.offset != stallAt ||
                stalled->exchange(true)) {
                return false;
            }
            m_sender.sendPartlyAndHold(res, content.substr(stallAt, kChunk / 2), kChunk, reached,
                                       release);
            return true;
        });
        TransferTaskDb store(TransferTaskDb::Direction::Receive);
        const auto committed = [&] {
            if (inFolder) {
                DirTaskEntry entry;
                return folderDatabase(transfer.key(), fid)->readEntry(subpath, entry) == 1
                           ? entry
                           : DirTaskEntry{};
            }
            TransferFileStatus st;
            store.readFileStatus(tid, fid, st);
            DirTaskEntry entry;
            entry.status = st.status;
            entry.offset = st.offset;
            return entry;
        };
        tasksmrg_startTask(transfer.key());
        ASSERT_TRUE(reached->waitFor(60s));
        ASSERT_TRUE(waitUntil([&] { return committed().offset == stallAt; }));
        restartEngine();
        release->open();

        EXPECT_EQ(committed().status, TransferFileStatus::kRunning) << "no failure";
        EXPECT_EQ(committed().offset, stallAt);
        TransferFileStatus stored;
        ASSERT_TRUE(store.readFileStatus(tid, fid, stored));
        EXPECT_EQ(stored.status, TransferFileStatus::kRunning);
        TransferTaskStatus counters;
        ASSERT_TRUE(store.readTaskStatus(tid, counters));
        EXPECT_EQ(counters.failed, 0);
        std::vector<std::string> unreported;
        ASSERT_TRUE(store.unreportedFiles(tid, unreported));
        EXPECT_TRUE(unreported.empty()) << "no final status waits for the sender";
        EXPECT_FALSE(anyFailureReported(m_sender, fid));

        const size_t readsBefore = m_sender.reads().size();
        ASSERT_TRUE(runToEnd(transfer));
        EXPECT_EQ(sha256OfFile(one.target), sha256Hex(content));
        const std::vector<FakeSender::Read> reads = m_sender.reads();
        ASSERT_GT(reads.size(), readsBefore);
        const auto resumed = std::find_if(reads.begin() + static_cast<std::ptrdiff_t>(readsBefore),
                                          reads.end(), [&](const FakeSender::Read& read) {
                                              return read.fid == fid && read.subpath == subpath;
                                          });
        ASSERT_NE(resumed, reads.end());
        EXPECT_EQ(resumed->offset, stallAt) << "resumed at the committed offset";
        ASSERT_TRUE(waitUntil([&] {
            const std::vector<TransferFileStatus> reports = m_sender.reportsOf(fid);
            return !reports.empty() && reports.back().status == TransferFileStatus::kDone;
        }));
        EXPECT_FALSE(anyFailureReported(m_sender, fid));
    }
}

// A run that has ended (here it completed: another entry failed its folder)
// writes nothing more: the rest of a chunk that still arrives for one of its
// downloads never reaches the temporary file that the next run resumes.
TEST_F(ReceiveTaskTest, ARunThatEndedWritesNoMoreOfAChunkInFlight) {
    m_sender.setChunkSize(kChunk);
    const std::string big = patternBytes(4 * kChunk, 31);
    writeSource("tree/a.bin", "fails");
    writeSource("tree/b.bin", big);
    const Transfer transfer = makeTransfer({m_sources.file("tree")});
    const std::string temporary = saved("tree/" + entryTemporaryNameOf(transfer, "tree", "b.bin"));
    auto headReached = std::make_shared<Gate>();
    auto sendRest = std::make_shared<Gate>();
    auto failNow = std::make_shared<Gate>();
    // However the test ends, the held read of a.bin lets go, so the sender
    // stops at once.
    const std::shared_ptr<void> letGo(nullptr, [failNow](void*) { failNow->open(); });
    auto split = std::make_shared<std::atomic<bool>>(false);
    m_sender.setReadFault([=, this](const FakeSender::Read& read, httplib::Response& res) {
        if (read.subpath == "a.bin") {
            failNow->waitFor(60s);
            res.status = 500;
            res.set_content("No such luck.", "text/plain");
            return true;
        }
        if (read.subpath != "b.bin" || read.offset != kChunk || split->exchange(true)) {
            return false;
        }
        m_sender.sendInTwoParts(res, big.substr(kChunk, kChunk / 2),
                                big.substr(kChunk + kChunk / 2, kChunk / 2), headReached, sendRest);
        return true;
    });
    tasksmrg_startTask(transfer.key());
    ASSERT_TRUE(headReached->waitFor(60s));
    const auto written = [&] {
        std::error_code ec;
        return static_cast<int64_t>(fs::file_size(temporary, ec));
    };
    ASSERT_TRUE(waitUntil([&] { return written() == kChunk + kChunk / 2; }));
    failNow->open();
    ASSERT_TRUE(waitForEnd(transfer));
    ASSERT_EQ(entryOf(transfer.key()).task.st.failed, 1);
    sendRest->open();
    ASSERT_TRUE(engine().clientPool().waitForOrphans(60s)) << "the download went on";
    EXPECT_EQ(written(), kChunk + kChunk / 2) << "nothing was written after the run ended";

    m_sender.setReadFault(nullptr);
    ASSERT_TRUE(runToEnd(transfer));
    EXPECT_EQ(entryOf(transfer.key()).task.st.successes, 1);
    EXPECT_EQ(sha256OfFile(saved("tree/b.bin")), sha256Hex(big));
}

// What the temporary file holds when a download starts decides nothing but
// its usable prefix: the file is cut to the committed offset when it holds at
// least that much, and fetched from the start otherwise.
TEST_F(ReceiveTaskTest, TemporaryFileIsCutToTheOffsetItResumesFrom) {
    m_sender.setChunkSize(kChunk);
    const std::string content = patternBytes(5 * kChunk + 17, 3);
    const std::string garbage = patternBytes(9 * kChunk, 99);
    struct Case {
        const char* what;
        std::optional<std::string> temp;
        int64_t committed;
        int64_t firstOffset;
    };
    const Case cases[] = {
        {"a longer leftover and nothing committed", garbage, 0, 0},
        {"the right prefix and a longer tail", content.substr(0, 2 * kChunk) + garbage, 2 * kChunk,
         2 * kChunk},
        {"shorter than the committed offset", content.substr(0, kChunk), 3 * kChunk, 0},
        {"missing while an offset is committed", std::nullopt, 3 * kChunk, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Transfer transfer = makeTransfer({writeSource("doc.bin", content)});
        const std::string fid = transfer.file("doc.bin").uid;
        fs::remove(saved("doc.bin"));
        if (c.temp) {
            std::ofstream(saved(temporaryNameOf(transfer, "doc.bin")), std::ios::binary) << *c.temp;
        }
        TransferFileStatus committed;
        committed.offset = c.committed;
        ASSERT_TRUE(TransferTaskDb(TransferTaskDb::Direction::Receive)
                        .saveFileStatus(transfer.received.uid, fid, committed));
        tasksmrg_startTask(transfer.key());
        ASSERT_TRUE(waitForEnd(transfer));
        EXPECT_EQ(sha256OfFile(saved("doc.bin")), sha256Hex(content));
        std::vector<int64_t> offsets;
        for (const FakeSender::Read& read : m_sender.reads()) {
            if (read.fid == fid) {
                offsets.push_back(read.offset);
            }
        }
        ASSERT_FALSE(offsets.empty());
        EXPECT_EQ(offsets.front(), c.firstOffset);
    }
}

// A download never replaces a file of the user: it takes the next free name,
// and the task records that name so the row shows and opens the right file.
// Two files of one task with one name are both kept the same way.
TEST_F(ReceiveTaskTest, FinishedFilesNeverReplaceWhatIsThere) {
    const std::string first = writeSource("a/same.txt", "first sender file");
    const std::string second = writeSource("b/same.txt", "second sender file, longer");
    const std::string report = writeSource("report.txt", "the sender's report");
    writeTextFile(saved("report.txt"), "the user's own report");
    const Transfer transfer = makeTransfer({first, second, report});
    ASSERT_EQ(transfer.receivedFiles[0].save_path, transfer.receivedFiles[1].save_path);

    tasksmrg_startTask(transfer.key());
    ASSERT_TRUE(waitForEnd(transfer));
    // A file's new name reaches the table by a job on the engine's queue,
    // posted before its final status but applied after it when the queue is
    // busy: the rows are read once that job has run.
    ASSERT_TRUE(drainTaskQueue());
    EXPECT_EQ(entryOf(transfer.key()).task.st.successes, 3);
    EXPECT_EQ(readTextFile(saved("report.txt")), "the user's own report");

    std::vector<TransferFile> stored;
    ASSERT_EQ(
        TransferTaskDb(TransferTaskDb::Direction::Receive).files(transfer.received.uid, stored), 1);
    std::map<std::string, std::string> contentBySavePath;
    for (const TransferFile& file : transfer.receivedFiles) {
        SCOPED_TRACE(file.uri);
        const TransferFile inTable = fileOf(transfer.key(), file.uid);
        const auto inStore = std::find_if(stored.begin(), stored.end(),
                                          [&](const TransferFile& f) { return f.uid == file.uid; });
        ASSERT_NE(inStore, stored.end());
        EXPECT_EQ(inTable.save_path, inStore->save_path);
        EXPECT_EQ(inTable.file_name, inStore->file_name);
        EXPECT_EQ(fs::path(inTable.save_path).filename().string(), inTable.file_name);
        const std::string source = *fileurl::localPath(file.uri);
        EXPECT_EQ(readTextFile(inTable.save_path), readTextFile(source));
        contentBySavePath[inTable.save_path] = readTextFile(source);
    }
    EXPECT_EQ(contentBySavePath.size(), 3u) << "three files in three places";
    EXPECT_EQ(fileOf(transfer.key(), transfer.file("report.txt").uid).save_path,
              saved("report (1).txt"));
    EXPECT_TRUE(contentBySavePath.count(saved("same.txt")));
    EXPECT_TRUE(contentBySavePath.count(saved("same (1).txt")));
}

// Every way a file can fail ends it with its own text; the failure counts in
// the task and reaches the sender from its side (a failed request here is
// the sender's failure there, and the reverse).
TEST_F(ReceiveTaskTest, FailuresEndEachFileWithItsReason) {
    m_sender.setChunkSize(kChunk);
    std::vector<std::string> sources;
    for (const char* name :
         {"gone.bin", "forbidden.bin", "refused.bin", "chatty.bin", "cut.bin", "big.bin"}) {
        sources.push_back(writeSource(name, patternBytes(4 * kChunk, 5)));
    }
    sources.push_back(writeSource("blocked/file.bin", "x"));
    Transfer transfer = makeTransfer(sources);
    // The folder of this file's target is a file.
    writeTextFile(saved("blocker"), "not a folder");
    for (TransferFile& file : transfer.receivedFiles) {
        if (file.file_name == "file.bin") {
            file.save_path = saved("blocker/file.bin");
        }
    }
    ASSERT_TRUE(TransferTaskDb(TransferTaskDb::Direction::Receive)
                    .newTask(transfer.received, transfer.receivedFiles));
    std::map<std::string, std::string> nameOf;
    for (const TransferFile& file : transfer.receivedFiles) {
        nameOf[file.uid] = file.file_name;
    }
    auto release = std::make_shared<Gate>();
    release->open();
    m_sender.setReadFault([=, this](const FakeSender::Read& read, httplib::Response& res) {
        const std::string& name = nameOf.at(read.fid);
        if (name == "gone.bin" || name == "forbidden.bin") {
            res.status = name == "gone.bin" ? 404 : 403;
            res.set_content("Invalid File.", "text/plain");
            return true;
        }
        if (name == "refused.bin") {
            res.status = 500;
            res.set_content("Disk on fire.", "text/plain");
            return true;
        }
        if (name == "chatty.bin") {
            res.status = 500;
            res.set_content(std::string(4 << 20, 'e'), "text/plain");
            return true;
        }
        if (name == "cut.bin" && read.offset == kChunk) {
            m_sender.sendPartlyAndHold(res, "abc", kChunk, std::make_shared<Gate>(), release);
            return true;
        }
        return false;
    });
    // Writes past 3 chunks fail as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit before = limit;
    limit.rlim_cur = 3 * kChunk;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    tasksmrg_startTask(transfer.key());
    const bool ended = waitForEnd(transfer);
    setrlimit(RLIMIT_FSIZE, &before);
    ASSERT_TRUE(ended);

    struct Expected {
        const char* name;
        bool remote;
        std::string error;
    };
    const Expected expected[] = {
        {"gone.bin", true, kFileGoneError},
        {"forbidden.bin", true, kFileGoneError},
        {"refused.bin", true, "Disk on fire."},
        // The other device's text is kept cut, not whole.
        {"chatty.bin", true, std::string(100, 'e')},
        // A connection that broke was not reported by the other device.
        {"cut.bin", false, "CURL: "},
        {"big.bin", false, std::string("Failed to write file. ") + std::strerror(EFBIG)},
        {"file.bin", false,
         "Failed to open file " + saved("blocker/file.bin") + ". " + std::strerror(ENOTDIR)},
    };
    EXPECT_EQ(entryOf(transfer.key()).task.st.failed, 7);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        const std::string fid = transfer.file(e.name).uid;
        const TransferFileStatus st = fileOf(transfer.key(), fid).st;
        EXPECT_LE(st.error.size(), 4 * kMaxShownMessageChars);
        EXPECT_EQ(st.status, -1);
        EXPECT_EQ(st.remote, e.remote);
        EXPECT_EQ(st.error.rfind(e.error, 0), 0u) << st.error;
        ASSERT_TRUE(waitUntil([&] { return anyFailureReported(m_sender, fid); }));
        EXPECT_EQ(m_sender.reportsOf(fid).back().remote, !e.remote);
    }
}

// A file is done only when its end mark comes with exactly the bytes its
// sender announced. A sender that breaks its announcement (more bytes, an
// early end, no end at all, empty answers) fails the file with the reason
// after a few requests, and nothing is saved under the file's name.
TEST_F(ReceiveTaskTest, DoneOnlyWithExactlyTheAnnouncedBytes) {
    m_sender.setChunkSize(kChunk);
    using Answer = std::function<void(const FakeSender::Read&, httplib::Response&)>;
    const auto chunksWithoutEnd = [](const std::string& bytes) -> Answer {
        return [bytes](const FakeSender::Read&, httplib::Response& res) {
            res.set_content(bytes, "application/octet-stream");
        };
    };
    struct Case {
        std::string name;
        std::string content;
        int64_t announced;
        Answer answer;  // none: the sender reads the file as it is
        std::string error;
    };
    const std::vector<Case> cases = {
        {"longer.bin", "ten bytes!", 10, chunksWithoutEnd(patternBytes(5 * kChunk, 1)),
         "The other device sent more than the 10 bytes it announced."},
        {"endless.bin", patternBytes(3 * kChunk, 2), 3 * kChunk,
         chunksWithoutEnd(patternBytes(kChunk, 3)),
         "The other device sent more than the " + std::to_string(3 * kChunk) +
             " bytes it announced."},
        {"short.bin", "12345", int64_t{1} << 62, nullptr,
         "The file ended after 5 of the 4611686018427387904 bytes announced."},
        {"silent.bin", "12345", 5, chunksWithoutEnd(""),
         "The other device sent no data for this file."},
        {"exact.bin", patternBytes(2 * kChunk + 1, 4), 2 * kChunk + 1, nullptr, ""},
    };
    std::vector<std::string> sources;
    for (const Case& c : cases) {
        sources.push_back(writeSource(c.name, c.content));
    }
    Transfer transfer = makeTransfer(sources);
    std::map<std::string, Answer> answers;
    for (const Case& c : cases) {
        for (TransferFile& file : transfer.receivedFiles) {
            if (file.file_name == c.name) {
                file.total = c.announced;
                answers[file.uid] = c.answer;
            }
        }
    }
    storeReceived(transfer);
    m_sender.setReadFault([answers](const FakeSender::Read& read, httplib::Response& res) {
        const Answer& answer = answers.at(read.fid);
        if (answer) {
            answer(read, res);
        }
        return static_cast<bool>(answer);
    });

    ASSERT_TRUE(runToEnd(transfer));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fid = transfer.file(c.name).uid;
        const TransferFileStatus st = fileOf(transfer.key(), fid).st;
        EXPECT_EQ(st.error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(st.status, 1);
            EXPECT_EQ(sha256OfFile(saved(c.name)), sha256Hex(c.content));
            continue;
        }
        EXPECT_EQ(st.status, -1);
        EXPECT_TRUE(st.remote) << "the sender's fault";
        EXPECT_FALSE(fs::exists(saved(c.name)));
        EXPECT_LE(offsetsRead(m_sender, fid).size(), 5u);
    }
}

// Two tasks that save a file of one name into one folder, both cut short:
// each resumes only its own bytes, and neither ends up with the other's.
TEST_F(ReceiveTaskTest, TemporaryFilesBelongToOneTransfer) {
    m_sender.setChunkSize(kChunk);
    FakeSender other{platform::newUuid()};
    ASSERT_TRUE(other.start());
    other.setChunkSize(kChunk);
    const std::string mine = patternBytes(6 * kChunk + 3, 31);
    const std::string theirs = patternBytes(7 * kChunk + 5, 32);
    const Transfer first = makeTransfer({writeSource("a/f.bin", mine)});
    const Transfer second = makeTransfer({writeSource("b/f.bin", theirs)}, other);
    // Each sender breaks off part way until it is told otherwise.
    auto cut = std::make_shared<std::atomic<bool>>(true);
    const auto breakOffAt = [cut](int64_t offset) {
        return [cut, offset](const FakeSender::Read& read, httplib::Response& res) {
            if (!cut->load() || read.offset < offset) {
                return false;
            }
            res.status = 500;
            res.set_content("Away for now.", "text/plain");
            return true;
        };
    };
    m_sender.setReadFault(breakOffAt(2 * kChunk));
    other.setReadFault(breakOffAt(3 * kChunk));
    ASSERT_TRUE(runToEnd(first));
    ASSERT_TRUE(runToEnd(second));
    ASSERT_EQ(entryOf(first.key()).task.st.failed, 1);
    ASSERT_EQ(entryOf(second.key()).task.st.failed, 1);

    cut->store(false);
    const size_t readsBefore = m_sender.reads().size();
    ASSERT_TRUE(runToEnd(first));
    ASSERT_TRUE(runToEnd(second));
    EXPECT_EQ(entryOf(first.key()).task.st.successes, 1);
    EXPECT_EQ(entryOf(second.key()).task.st.successes, 1);
    EXPECT_EQ(sha256OfFile(saved("f.bin")), sha256Hex(mine));
    EXPECT_EQ(sha256OfFile(saved("f (1).bin")), sha256Hex(theirs));
    ASSERT_GT(m_sender.reads().size(), readsBefore);
    EXPECT_EQ(m_sender.reads()[readsBefore].offset, 2 * kChunk) << "resumed with its own bytes";
    stopEngine();
}

// Starting a running task must not take its counters from the status file,
// which is written only now and then: the task would never complete.
TEST_F(ReceiveTaskTest, StartingARunningTaskKeepsItsLiveCounters) {
    const Transfer transfer =
        makeTransfer({writeSource("quick.txt", "quick"), writeSource("slow.txt", "slow")});
    const TaskKey key = transfer.key();
    const std::string slow = transfer.file("slow.txt").uid;
    auto reached = std::make_shared<Gate>();
    auto release = std::make_shared<Gate>();
    m_sender.setReadFault([=, this](const FakeSender::Read& read, httplib::Response&) {
        if (read.fid == slow) {
            reached->open();
            while (!release->isOpen() && m_sender.server().idle(10ms)) {
            }
        }
        return false;
    });
    tasksmrg_startTask(key);
    ASSERT_TRUE(reached->waitFor(60s));
    ASSERT_TRUE(waitUntil([&] { return entryOf(key).task.st.successes == 1; }));
    TransferTaskStatus onDisk;
    ASSERT_TRUE(TransferTaskDb(TransferTaskDb::Direction::Receive)
                    .readTaskStatus(transfer.received.uid, onDisk));
    ASSERT_EQ(onDisk.successes, 0) << "the premise: the status file lags behind";

    tasksmrg_startTask(key);
    ASSERT_TRUE(drainTaskQueue());
    EXPECT_EQ(entryOf(key).task.st.successes, 1);
    EXPECT_TRUE(entryOf(key).isRunning());
    release->open();
    ASSERT_TRUE(waitForEnd(transfer));
    EXPECT_EQ(entryOf(key).task.st.successes, 2);
    EXPECT_EQ(m_sender.server().requestsTo("/task/recv/start").size(), 1u) << "one receive job";
}

// A stop followed at once by a start: the stopped run's jobs must not go on
// under the new run (files would download twice into one temporary file, and
// the stopped run's failures would count in the new one).
TEST_F(ReceiveTaskTest, StopAndStartAtOnceDownloadsEverythingOnce) {
    m_sender.setChunkSize(kChunk);
    const std::string notes = patternBytes(5 * kChunk + 1, 21);
    const std::string photo = patternBytes(3 * kChunk, 22);
    const std::string folder = m_sources.file("album");
    writeSource("album/photo.raw", photo);
    writeSource("album/sub/caption.txt", "caption");
    const Transfer transfer = makeTransfer({writeSource("notes.bin", notes), folder});
    const TaskKey key = transfer.key();
    // The first run's lookup is held until the second run asks as well.
    auto holding = std::make_shared<std::atomic<bool>>(true);
    m_sender.holdInfoWhile([holding] { return holding->load(); });

    tasksmrg_startTask(key);
    ASSERT_TRUE(m_sender.server().waitForRequests(1));
    tasksmgr_stopTask(key);
    tasksmrg_startTask(key);
    ASSERT_TRUE(waitUntil([&] { return m_sender.server().requestsTo("/").size() >= 2; }));
    holding->store(false);
    ASSERT_TRUE(waitForEnd(transfer));

    const TaskEntry entry = entryOf(key);
    EXPECT_EQ(entry.task.st.successes, 2);
    EXPECT_EQ(entry.task.st.failed, 0);
    EXPECT_EQ(sha256OfFile(saved("notes.bin")), sha256Hex(notes));
    EXPECT_EQ(sha256OfFile(saved("album/photo.raw")), sha256Hex(photo));
    EXPECT_EQ(readTextFile(saved("album/sub/caption.txt")), "caption");
    std::map<std::string, int> readsOf;
    for (const FakeSender::Read& read : m_sender.reads()) {
        ++readsOf[read.fid + "/" + read.subpath + "@" + std::to_string(read.offset)];
    }
    for (const auto& [read, count] : readsOf) {
        EXPECT_EQ(count, 1) << read << " was read more than once";
    }
    for (const TransferFile& file : transfer.receivedFiles) {
        EXPECT_FALSE(anyFailureReported(m_sender, file.uid)) << file.file_name;
    }
}

// A receiver reports each finished file once; a report made while the sender
// was away is lost to it. So each start reports the files that are done
// already again (without fetching them), and a task whose every file is done
// completes at its start.
TEST_F(ReceiveTaskTest, EachStartReportsTheFinishedFilesAgain) {
    struct Case {
        const char* what;
        bool pendingLeft;
    };
    for (const Case& c : {Case{"one file still to fetch", true}, Case{"every file done", false}}) {
        SCOPED_TRACE(c.what);
        const std::string folder = m_sources.file("album");
        writeSource("album/photo.raw", "photo");
        const Transfer transfer = makeTransfer({writeSource("done.txt", "done before"),
                                                writeSource("next.txt", "still to fetch"), folder});
        const std::string done = transfer.file("done.txt").uid;
        const std::string next = transfer.file("next.txt").uid;
        const std::string album = transfer.file("album").uid;
        TransferTaskDb store(TransferTaskDb::Direction::Receive);
        writeTextFile(saved("done.txt"), "done before");
        ASSERT_TRUE(store.saveFileStatus(transfer.received.uid, done, makeStatus(1, 11)));
        ASSERT_TRUE(store.saveFileStatus(transfer.received.uid, album, makeStatus(1, 5)));
        if (!c.pendingLeft) {
            writeTextFile(saved("next.txt"), "still to fetch");
            ASSERT_TRUE(store.saveFileStatus(transfer.received.uid, next, makeStatus(1, 14)));
        }
        const size_t readsBefore = m_sender.reads().size();

        tasksmrg_startTask(transfer.key());
        ASSERT_TRUE(waitForEnd(transfer));
        EXPECT_EQ(entryOf(transfer.key()).task.st.successes, 3);
        EXPECT_EQ(entryOf(transfer.key()).task.st.failed, 0);
        ASSERT_TRUE(waitUntil([&] {
            return !m_sender.reportsOf(done).empty() && !m_sender.reportsOf(album).empty() &&
                   !m_sender.reportsOf(next).empty();
        }));
        EXPECT_EQ(reported(m_sender, done), (std::vector<std::pair<int32_t, int64_t>>{{1, 11}}));
        EXPECT_EQ(reported(m_sender, album), (std::vector<std::pair<int32_t, int64_t>>{{1, 5}}));
        EXPECT_EQ(reported(m_sender, next).back(), (std::pair<int32_t, int64_t>{1, 14}));
        std::vector<FakeSender::Read> reads = m_sender.reads();
        reads.erase(reads.begin(), reads.begin() + static_cast<std::ptrdiff_t>(readsBefore));
        for (const FakeSender::Read& read : reads) {
            EXPECT_EQ(read.fid, next) << "a finished file was fetched again";
        }
        EXPECT_EQ(reads.empty(), !c.pendingLeft);
        EXPECT_FALSE(fs::exists(saved("done (1).txt")));
    }
}

// A download is recorded done before its temporary file gets its name. A
// device stopped between the two steps (seeded here: recorded done, the
// bytes under the temporary name) gives the file its name at the next start:
// it is neither fetched again (no "name (1).ext" copy) nor left behind, and
// a file of the user at the target is still never replaced.
TEST_F(ReceiveTaskTest, AFileRecordedDoneIsNamedNotFetchedAgain) {
    enum class Folder { None, NothingElsePending, AnotherEntryPending, RecordedDone };
    struct Case {
        const char* what;
        Folder folder;
        bool userFileAtTarget;
        const char* expectedPlace;
    };
    const Case cases[] = {
        {"a plain file", Folder::None, false, "a.txt"},
        {"a plain file whose target the user took", Folder::None, true, "a (1).txt"},
        {"a folder's file, nothing else pending", Folder::NothingElsePending, false, "tree/a.txt"},
        {"a folder's file, another pending", Folder::AnotherEntryPending, false, "tree/a.txt"},
        {"a folder's file, the folder done", Folder::RecordedDone, false, "tree/a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_saves.str());
        fs::create_directories(m_saves.str());
        fs::remove_all(m_sources.file("tree"));
        const std::string content = "the finished download";
        const bool inFolder = c.folder != Folder::None;
        std::string source = writeSource("a.txt", content);
        if (inFolder) {
            writeSource("tree/a.txt", content);
            if (c.folder == Folder::AnotherEntryPending) {
                writeSource("tree/b.txt", "still to fetch");
            }
            source = m_sources.file("tree");
        }
        const Transfer transfer = makeTransfer({source});
        const TransferFile& file = transfer.file(inFolder ? "tree" : "a.txt");
        const int64_t size = static_cast<int64_t>(content.size());
        TransferTaskDb store(TransferTaskDb::Direction::Receive);
        std::string temporary;
        if (inFolder) {
            fs::create_directories(saved("tree"));
            temporary = saved("tree/" + entryTemporaryNameOf(transfer, "tree", "a.txt"));
            const std::shared_ptr<TaskDirFileDb> db = folderDatabase(transfer.key(), file.uid);
            std::vector<DirTaskEntry> entries(1);
            entries[0].subpath = "a.txt";
            entries[0].total = size;
            if (c.folder == Folder::AnotherEntryPending) {
                entries.push_back(entries[0]);
                entries[1].subpath = "b.txt";
                entries[1].total = 14;
            }
            ASSERT_TRUE(db->addEntries(entries));
            ASSERT_TRUE(db->setEntryStatus("a.txt", 1, size, ""));
            if (c.folder == Folder::RecordedDone) {
                ASSERT_TRUE(
                    store.saveFileStatus(transfer.received.uid, file.uid, makeStatus(1, size)));
            }
        } else {
            temporary = saved(temporaryNameOf(transfer, "a.txt"));
            ASSERT_TRUE(store.saveFileStatus(transfer.received.uid, file.uid, makeStatus(1, size)));
        }
        writeTextFile(temporary, content);
        if (c.userFileAtTarget) {
            writeTextFile(saved("a.txt"), "the user's own");
        }
        const size_t readsBefore = m_sender.reads().size();

        tasksmrg_startTask(transfer.key());
        ASSERT_TRUE(waitForEnd(transfer));
        ASSERT_TRUE(drainTaskQueue());
        // The folder's own status may be committed before its leftover is moved.
        ASSERT_TRUE(waitUntil([&] { return !fs::exists(temporary); }));
        EXPECT_EQ(entryOf(transfer.key()).task.st.successes, 1);
        EXPECT_EQ(entryOf(transfer.key()).task.st.failed, 0);
        EXPECT_EQ(readTextFile(saved(c.expectedPlace)), content);
        EXPECT_EQ(fs::exists(saved("a.txt")) && fs::exists(saved("a (1).txt")), c.userFileAtTarget);
        EXPECT_FALSE(fs::exists(saved("tree/a (1).txt")));
        EXPECT_FALSE(fs::exists(saved("a (2).txt")));
        if (c.userFileAtTarget) {
            EXPECT_EQ(readTextFile(saved("a.txt")), "the user's own");
            EXPECT_EQ(fileOf(transfer.key(), file.uid).save_path, saved("a (1).txt"));
        }
        if (c.folder == Folder::AnotherEntryPending) {
            EXPECT_EQ(readTextFile(saved("tree/b.txt")), "still to fetch");
        }
        const std::vector<FakeSender::Read> reads = m_sender.reads();
        for (size_t i = readsBefore; i < reads.size(); ++i) {
            EXPECT_FALSE(reads[i].fid == file.uid && (!inFolder || reads[i].subpath == "a.txt"))
                << "fetched again";
        }
    }
}

// The order that makes a stop between the two steps safe: when a finished
// download's temporary file is about to get its name, the file is recorded
// done already, a plain file in the task's store and a folder's file in the
// folder's database.
TEST_F(ReceiveTaskTest, AFinishedDownloadIsRecordedDoneBeforeItIsNamed) {
    writeSource("tree/b.txt", "in the folder");
    const Transfer transfer =
        makeTransfer({writeSource("a.txt", "plain file"), m_sources.file("tree")});
    const std::string plainTemporary = saved(temporaryNameOf(transfer, "a.txt"));
    const std::string tree = transfer.file("tree").uid;
    const std::string folderTemporary =
        saved("tree/" + entryTemporaryNameOf(transfer, "tree", "b.txt"));
    struct Seen {
        std::mutex mutex;
        std::map<std::string, int32_t> recorded;
    };
    auto seen = std::make_shared<Seen>();
    setBeforeNamingHookForTesting([&, seen](const std::string& temporary) {
        int32_t status = 0;
        if (temporary == plainTemporary) {
            TransferFileStatus st;
            TransferTaskDb(TransferTaskDb::Direction::Receive)
                .readFileStatus(transfer.received.uid, transfer.file("a.txt").uid, st);
            status = st.status;
        } else if (temporary == folderTemporary) {
            DirTaskEntry entry;
            folderDatabase(transfer.key(), tree)->readEntry("b.txt", entry);
            status = entry.status;
        }
        std::lock_guard lock(seen->mutex);
        seen->recorded[temporary] = status;
    });
    const bool ended = runToEnd(transfer);
    setBeforeNamingHookForTesting(nullptr);
    ASSERT_TRUE(ended);
    EXPECT_EQ(seen->recorded,
              (std::map<std::string, int32_t>{{plainTemporary, 1}, {folderTemporary, 1}}));
    EXPECT_EQ(readTextFile(saved("a.txt")), "plain file");
    EXPECT_EQ(readTextFile(saved("tree/b.txt")), "in the folder");
}

// The receiver quits right after its last file is done, before the sender
// answered its report: the report is kept with the task and reaches the
// sender at the next start, although the task does not run again.
TEST_F(ReceiveTaskTest, AFinalReportLostToAQuitReachesTheSenderAtTheNextStart) {
    const Transfer transfer = makeTransfer({writeSource("a.txt", "last file")});
    const std::string fid = transfer.file("a.txt").uid;
    const auto finalReports = [&] {
        std::vector<std::pair<int32_t, int64_t>> finals;
        for (const auto& report : reported(m_sender, fid)) {
            if (report.first != 0) {
                finals.push_back(report);
            }
        }
        return finals;
    };
    auto holding = std::make_shared<std::atomic<bool>>(true);
    m_sender.holdReportsWhile([holding] { return holding->load(); });
    tasksmrg_startTask(transfer.key());
    ASSERT_TRUE(waitForEnd(transfer));
    ASSERT_TRUE(waitUntil([&] { return finalReports().size() == 1; }));
    stopEngine();
    holding->store(false);

    startEngine();
    ASSERT_TRUE(waitUntil([&] { return finalReports().size() == 2; }));
    EXPECT_EQ(finalReports().back(), (std::pair<int32_t, int64_t>{1, 9}));
    ASSERT_TRUE(drainTaskQueue());
    EXPECT_FALSE(entryOf(transfer.key()).isRunning());
    EXPECT_EQ(m_sender.server().requestsTo("/task/recv/start").size(), 1u) << "no second run";
}

// A stop keeps the task and changes only its row; the sender of a received
// task is told, even when nothing was running, and a sent task's peer is not.
TEST_F(ReceiveTaskTest, StopTellsOnlyTheSenderOfAReceivedTask) {
    const Transfer transfer = makeTransfer({writeSource("a.txt", "a"), writeSource("b.txt", "b")});
    const TaskKey sent{transfer.sent.uid, true};
    ASSERT_TRUE(TransferTaskDb(TransferTaskDb::Direction::Send)
                    .updateTaskServer(sent.tid, "127.0.0.1", m_sender.port(), ""));
    loadStoredTasks();
    ASSERT_TRUE(drainTaskQueue());
    const TransferTaskStatus countersBefore = entryOf(transfer.key()).task.st;
    const NoticeRecorder notices;

    tasksmgr_stopTask(sent);
    tasksmgr_stopTask(transfer.key());
    ASSERT_TRUE(m_sender.server().waitForRequests(1));
    ASSERT_TRUE(drainTaskQueue());
    const auto seen = m_sender.server().requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/task/recv/stop");
    EXPECT_EQ(JsonValue::parse(seen[0].body).get("tid").toString(), transfer.received.uid);
    // The sent record is the newer one: row 0. Neither task's files are loaded.
    EXPECT_EQ(notices.notices(),
              (std::vector<std::string>{"{2,-1,0,1}", "{2,0,0,0}", "{2,-1,1,1}", "{2,1,0,0}"}));
    EXPECT_EQ(entryOf(transfer.key()).task.st, countersBefore);
    EXPECT_EQ(countersBefore.total, 2);
}

}  // namespace
