/*
 * Unit-tests the conversions from stored records to interface rows. TaskMgrTaskItem::fromTask
 * turns a TransferTask's counters, address, dates and error into status, progress, texts and
 * flags. TaskMgrFileItem::fromFile does the same for one TransferFile, including its file URL.
 * Cases are tables of inputs and expected fields, built by two helpers that fix every other field,
 * so each case differs only in what it checks.
 */
#include "bridge/taskmgrfileitem.h"
#include "bridge/taskmgrtaskitem.h"
#include "core/util/fileurl.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

TransferTask taskWithCounters(int32_t total, int32_t successes, int32_t failed, bool remote,
                              const std::string& error, int32_t fromMe = 0) {
    TransferTask task;
    task.uid = "6a0e5c3e-3b0f-4f7e-9d56-0d8f3c1b2a11";
    task.ip = "192.168.1.7";
    task.port = 20168;
    task.remote_name = "Desk";
    task.from_me = fromMe;
    task.st.total = total;
    task.st.successes = successes;
    task.st.failed = failed;
    task.st.remote = remote;
    task.st.error = error;
    return task;
}

TEST(TaskMgrTaskItem, StateProgressAndErrorFollowTheCounters) {
    struct Case {
        const char* what;
        TransferTask task;
        bool running;
        int32_t status;
        int32_t progress;
        std::string progressDesc;
        bool startable;
        std::string error;
    };
    // Progress is finished (successes plus failed) times 100 over total: 7 + 1 of 10 gives 80.
    // Status is 0 while files remain, then 1 with no failures and -1 otherwise. The error shows
    // only on -1, with a prefix for a peer failure. Startable means received, not running and not
    // status 1.
    const Case cases[] = {
        {"7 done and 1 failed of 10, idle", taskWithCounters(10, 7, 1, false, "disk full"), false,
         0, 80, "Files: 8 / 10, 1 failed", true, ""},
        {"finished with a failure on the peer", taskWithCounters(10, 9, 1, true, "no space"), false,
         -1, 100, "Files: 10 / 10, 1 failed", true, "Error in the other device. no space"},
        {"finished with a local failure", taskWithCounters(2, 1, 1, false, "read error"), false, -1,
         100, "Files: 2 / 2, 1 failed", true, "read error"},
        {"no files", taskWithCounters(0, 0, 0, false, ""), false, 1, 100, "Files: 0 / 0", false,
         ""},
        {"all done", taskWithCounters(3, 3, 0, false, "stale text"), false, 1, 100, "Files: 3 / 3",
         false, ""},
        {"running", taskWithCounters(4, 1, 0, false, ""), true, 0, 25, "Files: 1 / 4", false, ""},
        {"sent, unfinished", taskWithCounters(4, 1, 0, false, "", 1), false, 0, 25, "Files: 1 / 4",
         false, ""},
        {"sent, failed", taskWithCounters(1, 0, 1, false, "gone", 1), false, -1, 100,
         "Files: 1 / 1, 1 failed", false, "gone"},
        // One third rounds down in integer division.
        {"one of three", taskWithCounters(3, 1, 0, false, ""), false, 0, 33, "Files: 1 / 3", true,
         ""},
    };
    for (const Case& c : cases) {
        const TaskMgrTaskItem item = TaskMgrTaskItem::fromTask(c.task, c.running);
        EXPECT_EQ(item.status, c.status) << c.what;
        EXPECT_EQ(item.progress, c.progress) << c.what;
        EXPECT_EQ(item.progressDesc, c.progressDesc) << c.what;
        EXPECT_EQ(item.startable, c.startable) << c.what;
        EXPECT_EQ(item.error, c.error) << c.what;
        EXPECT_EQ(item.running, c.running) << c.what;
        EXPECT_EQ(item.fromMe, c.task.from_me != 0) << c.what;
    }
}

// 20168 counts as the default, so the first name carries no port.
TEST(TaskMgrTaskItem, NameShowsThePortOnlyWhenItIsNotTheDefault) {
    TransferTask task = taskWithCounters(0, 0, 0, false, "");
    EXPECT_EQ(TaskMgrTaskItem::fromTask(task, false).name, "Desk (192.168.1.7)");
    task.port = 8080;
    EXPECT_EQ(TaskMgrTaskItem::fromTask(task, false).name, "Desk (192.168.1.7:8080)");
    // Names are shown as they are, "%" included.
    task.remote_name = "100% %s";
    EXPECT_EQ(TaskMgrTaskItem::fromTask(task, false).name, "100% %s (192.168.1.7:8080)");
    // An override would turn the address around, a line break push it away.
    task.remote_name = "Desk\u202e\n";
    EXPECT_EQ(TaskMgrTaskItem::fromTask(task, false).name, "Desk\ufffd\ufffd (192.168.1.7:8080)");
}

TEST(TaskMgrTaskItem, CreatedIsLocalTimeAndSaveRootIsTheRoot) {
    const char* previous = std::getenv("TZ");
    const std::string saved = previous == nullptr ? "" : previous;
    // A zone without daylight saving, given inline so no zone data is needed.
    ::setenv("TZ", "XYZ-5:30", 1);
    ::tzset();
    TransferTask task = taskWithCounters(0, 0, 0, false, "");
    // 90061 seconds is 1970-01-02 01:01:01 UTC, and the zone is 5:30 ahead, giving 06:31:01 local
    // time.
    task.created = 86400 + 3600 + 61;
    task.root = "file:///home/u/Down%20loads";
    // TZ is restored right after the conversion, before the checks, so the zone never outlives
    // this test.
    const TaskMgrTaskItem item = TaskMgrTaskItem::fromTask(task, false);
    if (previous == nullptr) {
        ::unsetenv("TZ");
    } else {
        ::setenv("TZ", saved.c_str(), 1);
    }
    ::tzset();

    EXPECT_EQ(item.created, "1970-01-02 06:31:01");
    // The root is passed through as stored, still percent-encoded.
    EXPECT_EQ(item.saveRoot, "file:///home/u/Down%20loads");
    EXPECT_EQ(item.uid, task.uid);
}

TEST(TaskMgrTaskItem, CountersFromAnOddPeerNeitherCrashNorOverflow) {
    const TransferTask huge = taskWithCounters(INT32_MAX, INT32_MAX, 0, false, "");
    // 100 times INT32_MAX does not fit in 32 bits, yet the progress comes out 100.
    EXPECT_EQ(TaskMgrTaskItem::fromTask(huge, false).progress, 100);
    const TransferTask wrapped = taskWithCounters(-1, INT32_MAX, INT32_MAX, false, "x");
    const TaskMgrTaskItem item = TaskMgrTaskItem::fromTask(wrapped, false);
    // The finished count wraps to -2 as 32-bit arithmetic does, leaving one file unfinished.
    EXPECT_EQ(item.status, 0);
    EXPECT_EQ(item.progressDesc, "Files: -2 / -1, 2147483647 failed");
}

// A file record of the given size and state. Its desc is fixed to "3/7", which reaches
// progressDesc unchanged.
TransferFile fileRecord(int64_t total, int64_t offset, int32_t status, bool remote = false,
                        const std::string& error = "") {
    TransferFile file("6a0e5c3e-3b0f-4f7e-9d56-0d8f3c1b2a11", "", "", "", "a.txt", "text/plain",
                      total);
    file.st.status = status;
    file.st.offset = offset;
    file.st.remote = remote;
    file.st.error = error;
    file.st.desc = "3/7";
    return file;
}

TEST(TaskMgrFileItem, SizesProgressStateAndError) {
    struct Case {
        const char* what;
        TransferFile file;
        bool taskRunning;
        std::string offset;
        std::string total;
        int32_t progress;
        bool running;
        std::string error;
    };
    // 5000 bytes show as 4kB, 1 MiB as 1024kB and 2 MiB as 2M. Progress is offset times 100 over
    // total, e.g. 3 of 10 gives 30, or 99 when bytes are done but there is no size. A file runs
    // only with status 0 in a running task, and an error shows only on status -1.
    const Case cases[] = {
        {"no size with bytes done", fileRecord(0, 5000, 0), false, "4kB", "-", 99, false, ""},
        {"half of 2 MiB, running", fileRecord(2 << 20, 1 << 20, 0), true, "1024kB", "2M", 50, true,
         ""},
        {"done while the task runs", fileRecord(10, 10, 1, false, "old"), true, "10B", "10B", 100,
         false, ""},
        {"failed here", fileRecord(10, 3, -1, false, "read error"), true, "3B", "10B", 30, false,
         "read error"},
        {"failed on the peer", fileRecord(10, 3, -1, true, "no space"), false, "3B", "10B", 30,
         false, "Error in the other device. no space"},
        // An offset from an odd peer larger than any product of 100 fits.
        {"offset beyond int64 / 100", fileRecord(1, INT64_MAX, 0), false, "", "1B", INT32_MAX,
         false, ""},
    };
    // An empty expected offset skips that check.
    for (const Case& c : cases) {
        const TaskMgrFileItem item = TaskMgrFileItem::fromFile(c.file, true, c.taskRunning);
        if (!c.offset.empty()) {
            EXPECT_EQ(item.offset, c.offset) << c.what;
        }
        EXPECT_EQ(item.total, c.total) << c.what;
        EXPECT_EQ(item.progress, c.progress) << c.what;
        EXPECT_EQ(item.running, c.running) << c.what;
        EXPECT_EQ(item.error, c.error) << c.what;
        EXPECT_EQ(item.status, c.file.st.status) << c.what;
        EXPECT_EQ(item.progressDesc, "3/7") << c.what;
    }
}

TEST(TaskMgrFileItem, NameIsThePlaceInTheTask) {
    TransferFile file = fileRecord(1, 0, 0);
    file.root = "photos/2024";
    file.file_name = "a/b.jpg";
    // The name is the path inside the task, starting with the file's root.
    const TaskMgrFileItem item = TaskMgrFileItem::fromFile(file, false, false);
    EXPECT_EQ(item.name, file.relPath());
    EXPECT_EQ(item.name.rfind("photos/2024/", 0), 0U) << item.name;
    EXPECT_EQ(item.uid, file.uid);
    EXPECT_EQ(item.tid, file.tid);
    EXPECT_EQ(item.mime, "text/plain");
    EXPECT_FALSE(item.fromMe);
}

TEST(TaskMgrFileItem, FileUriIsAPercentEncodedFileUrl) {
    TempDir dir;
    const std::string saved = dir.file("50% off #1? yes.txt");
    writeTextFile(saved, "x");
    struct Case {
        const char* what;
        bool fromMe;
        std::string uri;
        std::string savePath;
        std::string fileUri;
    };
    // Sent files take the URL from uri: an absolute path is percent-encoded, a file URL is kept,
    // and other schemes give none. Received files take it from save_path, given as an absolute
    // path or a file URL. Empty, relative or other-scheme save paths give none.
    const Case cases[] = {
        {"sent file by absolute path", true, "/home/u/a b#c.txt", "",
         "file:///home/u/a%20b%23c.txt"},
        {"sent file by URL", true, "file:///home/u/a%20b.txt", "", "file:///home/u/a%20b.txt"},
        {"sent photo-library item", true, "media://photo/1", "", ""},
        {"sent item of another scheme", true, "https://example.invalid/a", "", ""},
        {"received file saved by path", false, "", saved, fileurl::fromPath(saved)},
        {"received file saved as URL", false, "", fileurl::fromPath(saved),
         fileurl::fromPath(saved)},
        {"received file not placed", false, "", "", ""},
        {"received file with a relative path", false, "", "x/y.txt", ""},
        {"received file saved elsewhere by scheme", false, "", "smb://host/x.txt", ""},
    };
    for (const Case& c : cases) {
        TransferFile file = fileRecord(1, 0, 1);
        file.uri = c.uri;
        file.save_path = c.savePath;
        EXPECT_EQ(TaskMgrFileItem::fromFile(file, c.fromMe, false).fileUri, c.fileUri) << c.what;
    }
    // The URL names the saved file exactly.
    EXPECT_EQ(fileurl::toPath(fileurl::fromPath(saved)), saved);
}

}  // namespace
