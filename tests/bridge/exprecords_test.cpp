/*
 * Tests the Exp wrappers around the plain records TransferTask, TransferFile, their statuses and
 * ServerInfo. Each wrapper holds a record reachable through p(); getters such as st(), get() and
 * me() hand out copies, so editing what they return leaves the holder unchanged. Lists answer an
 * out-of-range index with a default record. Further tests cover task counters, tasks and files
 * made with new ids, reading a peer's task JSON, and this device's own stored record.
 */
#include "bridge/expserverinfo.h"
#include "bridge/exptransferfile.h"
#include "bridge/exptransferfilelist.h"
#include "bridge/exptransfertask.h"
#include "bridge/exptransfertasklist.h"
#include "bridge/exptransfertaskstatus.h"
#include "core/util/idcheck.h"
#include "tests/support/datadirguard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>

namespace {

TEST(ExpTransferTaskStatus, StateFollowsTheCounters) {
    struct Case {
        int32_t total;
        int32_t successes;
        int32_t failed;
        int32_t unfinished;
        int32_t status;
    };
    // Traced from the cases: unfinished is total minus successes minus failed; status is 0 while
    // unfinished is above zero, else -1 if any failed, else 1. For {3, 2, 1}, unfinished is 0 and
    // one failed, so status is -1.
    const Case cases[] = {
        {3, 2, 0, 1, 0},
        {3, 2, 1, 0, -1},
        {3, 3, 0, 0, 1},
        {0, 0, 0, 0, 1},
        // More finished than files (counters from an odd peer) count as finished.
        {2, 3, 0, -1, 1},
        {2, 1, 2, -1, -1},
        // 32-bit arithmetic wraps instead of overflowing.
        {INT32_MIN, 1, 0, INT32_MAX, 0},
    };
    for (const Case& c : cases) {
        ExpTransferTaskStatus st;
        st.setTotal(c.total);
        st.setSuccesses(c.successes);
        st.setFailed(c.failed);
        EXPECT_EQ(st.unfinished(), c.unfinished)
            << c.total << "/" << c.successes << "/" << c.failed;
        EXPECT_EQ(st.status(), c.status) << c.total << "/" << c.successes << "/" << c.failed;
    }
}

TEST(ExpTransferTask, NewWrappersHoldTheDefaultRecords) {
    const ExpTransferTask task;
    // A default task counts as sent from this device: fromMe is 1.
    EXPECT_EQ(task.fromMe(), 1);
    EXPECT_EQ(task.uid(), "");
    EXPECT_EQ(task.ip(), "");
    EXPECT_EQ(task.port(), 0);
    EXPECT_EQ(task.created(), 0);
    EXPECT_EQ(task.p(), TransferTask());

    const ExpTransferFile file;
    EXPECT_EQ(file.uid(), "");
    EXPECT_EQ(file.p(), TransferFile());
}

TEST(ExpTransferTask, NestedStatusIsCopiedBothWays) {
    ExpTransferTask task;
    TransferTaskStatus counters;
    counters.total = 4;
    counters.failed = 1;
    counters.remote = true;
    counters.successes = 2;
    counters.error = "disk full";
    task.setSt(ExpTransferTaskStatus(counters));
    EXPECT_EQ(task.p().st, counters);

    const auto copy = task.st();
    // st() returns a copy, so setting its total leaves the task's counters at 4.
    copy->setTotal(99);
    EXPECT_EQ(task.p().st.total, 4);

    ExpTransferFile file;
    TransferFileStatus st{-1, true, 77, "gone", "a/b"};
    file.setSt(ExpTransferFileStatus(st));
    EXPECT_EQ(file.p().st, st);
    EXPECT_EQ(file.st()->p(), st);
    // The same holds for a file: editing the returned status does not reach the file's record.
    file.st()->setOffset(5);
    EXPECT_EQ(file.p().st.offset, 77);
}

TEST(ExpTransferTask, CreateAndRemoteView) {
    DataDirGuard data;
    const std::string myId = ExpServerInfo::me()->uid();
    const auto before = std::chrono::system_clock::now();

    // createWithIp takes the peer fields from its arguments, gives the task a new valid uid, sets
    // localUid from this device's own record and fromMe to 1, and sets created to the current time
    // in seconds.
    const auto task = ExpTransferTask::createWithIp("192.0.2.7", 8080, "peer-id", "Peer", "win");

    EXPECT_TRUE(isValidId(task->uid()));
    EXPECT_EQ(task->ip(), "192.0.2.7");
    EXPECT_EQ(task->port(), 8080);
    EXPECT_EQ(task->remoteUid(), "peer-id");
    EXPECT_EQ(task->remoteName(), "Peer");
    EXPECT_EQ(task->remoteDevType(), "win");
    EXPECT_EQ(task->localUid(), myId);
    EXPECT_EQ(task->fromMe(), 1);
    EXPECT_EQ(task->started(), 0);
    EXPECT_EQ(task->pwd(), "");
    EXPECT_EQ(task->root(), "");
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
    EXPECT_GE(task->created(), now);
    // The 60-second margin leaves room for a slow run between the two clock readings.
    EXPECT_LE(task->created(), now + 60);
    // A second task made straight after gets a different uid, even with empty arguments.
    EXPECT_NE(ExpTransferTask::createWithIp("", 0, "", "", "")->uid(), task->uid());

    // toRemoteTask gives the task as the peer sees it: remoteView() of the record, with fromMe 0
    // and the local and remote uids swapped.
    const auto remote = task->toRemoteTask();
    EXPECT_EQ(remote->p(), task->p().remoteView());
    EXPECT_EQ(remote->fromMe(), 0);
    EXPECT_EQ(remote->remoteUid(), myId);
    EXPECT_EQ(remote->localUid(), "peer-id");
    EXPECT_EQ(task->fromMe(), 1) << "the source task is left as it was";
}

TEST(ExpTransferFile, CreateWithTid) {
    const auto file = ExpTransferFile::createWithTid("tid-1", "Photos", "file:///a/b.png", "thumb",
                                                     "b.png", "image/png", 1234);
    EXPECT_TRUE(isValidId(file->uid()));
    EXPECT_EQ(file->tid(), "tid-1");
    EXPECT_EQ(file->root(), "Photos");
    EXPECT_EQ(file->uri(), "file:///a/b.png");
    EXPECT_EQ(file->thumb(), "thumb");
    EXPECT_EQ(file->fileName(), "b.png");
    EXPECT_EQ(file->mime(), "image/png");
    EXPECT_EQ(file->total(), 1234);
    EXPECT_EQ(file->shareid(), "");
    EXPECT_EQ(file->savePath(), "");
    EXPECT_EQ(file->p().st, TransferFileStatus());
    // relPath joins root and file name with a slash: "Photos" and "b.png" give "Photos/b.png".
    EXPECT_EQ(file->relPath(), "Photos/b.png");
    EXPECT_EQ(file->progress(), 0);
}

ExpTransferFileList threeFiles() {
    ExpTransferFileList list;
    for (const char* name : {"a", "b", "c"}) {
        ExpTransferFile file;
        file.setFileName(name);
        list.add(file);
    }
    return list;
}

TEST(ExpTransferFileList, GetGivesCopiesAndDefaultsOutOfRange) {
    ExpTransferFileList list = threeFiles();
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.get(0)->fileName(), "a");
    EXPECT_EQ(list.get(2)->fileName(), "c");
    // Negative, one-past-the-end and extreme indexes all give a default record instead of failing.
    for (int32_t index : {-1, 3, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(list.get(index)->p(), TransferFile()) << index;
    }

    // get returns a copy, so renaming it leaves the stored name as "b"; add also stores a copy, so
    // renaming `added` afterwards changes nothing in the list.
    list.get(1)->setFileName("changed");
    EXPECT_EQ(list.p()[1].file_name, "b");

    ExpTransferFile added;
    added.setFileName("d");
    list.add(added);
    added.setFileName("after");
    EXPECT_EQ(list.get(3)->fileName(), "d");
}

TEST(ExpTransferFileList, UpdateWritesEveryEditBack) {
    ExpTransferFileList list = threeFiles();
    std::string seen;
    // update calls the function once per file in list order ("abc") and stores each edited file
    // back, its status included.
    list.update([&](ExpTransferFile& file) {
        seen += file.fileName();
        file.setFileName(file.fileName() + "!");
        TransferFileStatus st{1, true, 9, "e", "d"};
        file.setSt(ExpTransferFileStatus(st));
    });
    EXPECT_EQ(seen, "abc");
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list.get(i)->fileName().back(), '!');
        EXPECT_EQ(list.p()[static_cast<size_t>(i)].st, (TransferFileStatus{1, true, 9, "e", "d"}));
    }
}

TEST(ExpTransferTaskList, GetGivesCopiesAndDefaultsOutOfRange) {
    ExpTransferTaskList list;
    // An empty list also answers get(0) with a default record.
    EXPECT_EQ(list.get(0)->p(), TransferTask());
    ExpTransferTask task;
    task.setUid("only");
    task.setFromMe(0);
    list.add(task);

    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.get(0)->uid(), "only");
    EXPECT_EQ(list.get(-1)->p(), TransferTask());
    EXPECT_EQ(list.get(1)->p(), TransferTask());
    // The default handed out for a bad index has fromMe 1, not the 0 of the stored task.
    EXPECT_EQ(list.get(1)->fromMe(), 1);
    list.get(0)->setUid("changed");
    EXPECT_EQ(list.p()[0].uid, "only");
}

TEST(ExpTransferTask, FromJsonTakesOnlyWhatAPeerMayChoose) {
    // The answer to a share request, with members a peer must not set.
    const std::string answer = R"({
        "uid": "11111111-2222-4333-8444-555555555555", "ip": "", "port": 20168,
        "pwd": "secret", "remote_uid": "peer", "remote_name": "Peer PC",
        "remote_type": "win", "local_uid": "me", "from_me": 0, "started": 0,
        "root": "/etc", "created": 1700000000,
        "files": [
            {"uid": "f1", "tid": "11111111-2222-4333-8444-555555555555", "shareid": "s1",
             "total": 42, "file_name": "a.txt", "mime": "text/plain",
             "root": "../../..", "save_path": "/etc/passwd", "uri": "file:///etc/shadow",
             "status": 1, "offset": 42, "error": "x"},
            {"uid": "f2", "file_name": "b.png", "mime": "image/png", "total": 7}
        ]
    })";
    ExpTransferFileList files = threeFiles();
    ExpTransferTask task;
    // fromJSON takes the task's uid, names, password, fromMe and created but leaves its root
    // empty; each file keeps uid, share id, size, name and type, while root, save path, uri and
    // status are reset to defaults.
    task.fromJSON(answer, files);

    EXPECT_EQ(task.uid(), "11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(task.remoteName(), "Peer PC");
    EXPECT_EQ(task.pwd(), "secret");
    EXPECT_EQ(task.fromMe(), 0);
    EXPECT_EQ(task.created(), 1700000000);
    EXPECT_EQ(task.root(), "");

    ASSERT_EQ(files.count(), 5) << "files are appended, the list is not cleared";
    const TransferFile& first = files.p()[3];
    EXPECT_EQ(first.uid, "f1");
    EXPECT_EQ(first.shareid, "s1");
    EXPECT_EQ(first.total, 42);
    EXPECT_EQ(first.file_name, "a.txt");
    EXPECT_EQ(first.mime, "text/plain");
    EXPECT_EQ(first.root, "");
    EXPECT_EQ(first.save_path, "");
    EXPECT_EQ(first.uri, "");
    EXPECT_EQ(first.st, TransferFileStatus());
    EXPECT_EQ(files.p()[4].file_name, "b.png");
}

TEST(ExpTransferTask, FromJsonOfTextThatIsNoTaskEmptiesTheTask) {
    // Empty text, text that is not JSON, an array and an object without members each empty the
    // task (its uid becomes "") and add no files.
    for (const char* text : {"", "not json", "[]", "{}"}) {
        ExpTransferFileList files;
        ExpTransferTask task;
        task.setUid("old");
        task.fromJSON(text, files);
        EXPECT_EQ(task.uid(), "") << text;
        EXPECT_EQ(files.count(), 0) << text;
    }
}

TEST(ExpServerInfo, OwnRecordAndType) {
    DataDirGuard data;
    // Asked twice, serverType must give the same answer both times.
    EXPECT_EQ(ExpServerInfo::serverType(), "mac");
    EXPECT_EQ(ExpServerInfo::serverType(), "mac");
    EXPECT_FALSE(ExpServerInfo::serverName().empty());

    // me() makes the own record on first use, with a valid uid, devType from serverType and
    // serverName as its name; later calls return the same uid.
    const auto first = ExpServerInfo::me();
    EXPECT_TRUE(isValidId(first->uid()));
    EXPECT_EQ(first->devType(), "mac");
    EXPECT_EQ(first->name(), ExpServerInfo::serverName());
    EXPECT_EQ(ExpServerInfo::me()->uid(), first->uid());

    first->setName("Desk");
    first->setPwd("pw");
    first->setPort(30000);
    // me() returns a copy, so edits to it reach storage only through saveMe.
    EXPECT_EQ(ExpServerInfo::me()->name(), ExpServerInfo::serverName())
        << "a copy: editing it changes nothing stored";
    ASSERT_TRUE(ExpServerInfo::saveMe(*first));
    const auto stored = ExpServerInfo::me();
    // After saveMe, me() reads back exactly the saved record, password included.
    EXPECT_EQ(stored->p(), first->p());
    EXPECT_EQ(stored->pwd(), "pw");
}

}  // namespace
