#include "bridge/servercallbacks.h"
#include "bridge/appendtransferfilefromurl.h"
#include "bridge/taskmgr.h"
#include "core/client/marlquinhttpclient.h"
#include "core/json/jsonvalue.h"
#include "core/records/appdatadir.h"
#include "core/store/sharefilesdb.h"
#include "core/util/fileurl.h"
#include "core/util/idcheck.h"
#include "engine/engineglobals.h"
#include "engine/urlbookmarks.h"
#include "platform/uuid.h"
#include "tests/bridge/bridgetesting.h"
#include "tests/engine/enginetesting.h"
#include "tests/support/eventlog.h"
#include "tests/support/gate.h"
#include "tests/support/localport.h"
#include "tests/support/plantedmembers.h"
#include "tests/support/tempdir.h"
#include "tests/support/treesnapshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The interface's four event blocks, recording what they are told.
struct RecordedBlocks {
    // Each log is a shared pointer, so the block that writes to it and the test that reads it hold
    // the same log.
    std::shared_ptr<EventLog> httpFailed = std::make_shared<EventLog>();
    std::shared_ptr<EventLog> offers = std::make_shared<EventLog>();
    std::shared_ptr<EventLog> answers = std::make_shared<EventLog>();
    std::shared_ptr<EventLog> shareTasks = std::make_shared<EventLog>();

    // Each lambda captures its log's pointer by value, so the returned blocks may outlive this
    // struct.
    servercallbacks::EventBlocks blocks() const {
        return servercallbacks::EventBlocks{
            [log = httpFailed](const std::string& message) { log->add(message); },
            [log = offers](const ExpTransferTask& task, int32_t count) {
                // The line records uid, file count, from_me and ip, so a test can see that the ip
                // is the connection's.
                log->add(task.uid() + " " + std::to_string(count) +
                         " from_me=" + std::to_string(task.fromMe()) + " ip=" + task.ip());
            },
            [log = answers](const ExpTransferTask& task, bool accepted) {
                // The block is told before a refused task's row goes.
                log->add(task.uid() + (accepted ? " accepted" : " refused") + " row " +
                         std::to_string(TaskMgr::taskIdxByTid(task.uid(), true)));
            },
            [log = shareTasks](const std::string& message) { log->add(message); },
        };
    }
};

// A real peer server on 127.0.0.1 with this device's callbacks, and a
// client that plays the other device.
class PeerCallbacksTest : public EngineTest {
protected:
    // The queue is drained before install so the task manager is idle. Install comes before start,
    // so the first request already finds the callbacks.
    void SetUp() override {
        m_me = setOwnRecord(20168);
        TaskMgr::globalInit(EngineConfig{20, 2000});
        ASSERT_TRUE(drainTaskQueue());
        servercallbacks::install(m_server, m_blocks.blocks());
        m_server.start();
        // The config asks for port 0, so the peer address is built from the port actually bound.
        ASSERT_TRUE(m_server.waitUntilListening(20s));
        m_peer = localPeer(m_server.listeningPort());
    }

    void TearDown() override {
        // Its kept-alive connection would hold the server's stop.
        m_client.reset();
        // The server stops before the shares connection closes and the base teardown runs, so no
        // callback is still using them.
        m_server.stop();
        ShareFilesDb::close();
        EngineTest::TearDown();
    }

    // What a peer offering a task sends, with its files.
    JsonValue offerBody(const std::string& tid, const std::vector<std::string>& fids) const {
        // Built as the sending device would send it: from_me is 0 and local_uid names this device.
        TransferTask task;
        task.uid = tid;
        task.port = 20170;
        task.remote_uid = platform::newUuid();
        task.remote_name = "Sender";
        task.local_uid = m_me.uid;
        task.from_me = 0;
        std::vector<TransferFile> files;
        for (const std::string& fid : fids) {
            // Every file is the same 3-byte text file under the task id; only its uid varies.
            TransferFile file(tid, "", "", "", "f.txt", "text/plain", 3);
            file.uid = fid;
            files.push_back(file);
        }
        return task.toJson(files);
    }

    HttpResult post(const std::string& path, const JsonValue& body) {
        return m_client->request(MarlquinHttpClient::Method::Post, m_peer, path,
                                 body.toJsonString());
    }

    ServerInfo m_me;
    RecordedBlocks m_blocks;
    // Port 0 lets the system pick any free port.
    MarlquinHttpServer m_server{MarlquinHttpServer::Config{"127.0.0.1", 0, testTlsIdentity()}};
    // Held in an optional so TearDown can destroy the client before stopping the server.
    std::optional<MarlquinHttpClient> m_client{std::in_place};
    PeerAddr m_peer;
};

TEST_F(PeerCallbacksTest, OfferIsKeptInItsPeerFormAndTheInterfaceIsTold) {
    const std::string tid = platform::newUuid();
    const std::string fid = platform::newUuid();
    JsonValue body = offerBody(tid, {fid});
    // Extra local fields are planted in the body, and the checks below show that the stored task
    // and file keep none of them.
    plantLocalMembers(body);

    ASSERT_EQ(post("/task/recv", body).status, 200);

    ASSERT_TRUE(m_blocks.offers->waitForCount(1));
    // "1" is the file count. The ip is the connection's address, as the body carries none.
    EXPECT_EQ(m_blocks.offers->events()[0], tid + " 1 from_me=0 ip=127.0.0.1");
    TransferTaskDb offers(TransferTaskDb::Direction::Receive, TransferTaskDb::tmpRootDir());
    TransferTask stored;
    // The offer is kept in the temporary store under tmpRootDir until it is answered.
    ASSERT_EQ(offers.task(tid, stored), 1) << offers.lastErr();
    EXPECT_EQ(stored.root, "");
    EXPECT_EQ(stored.from_me, 0);
    EXPECT_EQ(stored.ip, "127.0.0.1");
    EXPECT_EQ(stored.port, 20170);
    std::vector<TransferFile> files;
    ASSERT_EQ(offers.files(tid, files), 1);
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(files[0].uid, fid);
    EXPECT_EQ(files[0].file_name, "f.txt");
    EXPECT_EQ(files[0].total, 3);
    EXPECT_EQ(files[0].uri, "");
    EXPECT_EQ(files[0].thumb, "");
    EXPECT_EQ(files[0].save_path, "");
    EXPECT_EQ(files[0].root, "");
    EXPECT_EQ(files[0].st, TransferFileStatus());
}

TEST_F(PeerCallbacksTest, OfferWithIdsThatAreNoIdsChangesNothing) {
    const std::string good = platform::newUuid();
    struct Case {
        const char* what;
        std::string tid;
        std::vector<std::string> fids;
        std::string fileTid;
    };
    // Each case puts an empty id or one with a path step into the task id, a file id or the file's
    // tid, while the rest stay valid.
    const Case cases[] = {
        {"task id stepping out", "../tasks_send", {good}, good},
        {"task id with a slash", good + "/x", {good}, good},
        {"file id stepping out", good, {"../../status"}, good},
        {"empty file id", good, {""}, good},
        {"file naming another task by a path", good, {platform::newUuid()}, "../x"},
    };
    const TreeSnapshot before = TreeSnapshot::take(m_dataDir.root().path());
    for (const Case& c : cases) {
        JsonValue body = offerBody(c.tid, c.fids);
        JsonValue file = body.get("files").at(0);
        // Only the first file's tid is overwritten, so the last case makes that file name another
        // task by a path.
        file.setString("tid", c.fileTid);
        // The route may refuse some itself; either way the answer comes
        // after the callback would have run.
        const int32_t status = post("/task/recv", body).status;
        EXPECT_TRUE(status == 200 || status == 403) << c.what << ": " << status;
    }
    EXPECT_EQ(m_blocks.offers->count(), 0U);
    const TreeSnapshot after = TreeSnapshot::take(m_dataDir.root().path());
    // The whole data tree is compared, so any folder or file written for a refused offer fails the
    // test.
    EXPECT_EQ(before, after) << before.diff(after);
}

// An offer the store cannot keep would become a task without its files: the
// sender is answered with the store's reason, and the user is never asked.
TEST_F(PeerCallbacksTest, OfferTheStoreRefusesIsAnsweredWithItsReasonAndNeverShown) {
    const std::string tid = platform::newUuid();
    const std::string fid = platform::newUuid();
    // Two files share one id, so the store refuses the task and its reason becomes the 500 reply.
    const HttpResult answer = post("/task/recv", offerBody(tid, {fid, fid}));
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.data, "Create task failed. Duplicate file ID.");
    EXPECT_EQ(m_blocks.offers->count(), 0U);
    EXPECT_FALSE(TransferTaskDb(TransferTaskDb::Direction::Receive, TransferTaskDb::tmpRootDir())
                     .hasTask(tid));

    // A well-formed offer is still taken and shown.
    ASSERT_EQ(post("/task/recv", offerBody(tid, {fid})).status, 200);
    // The same task id is taken afterwards, so the refused offer left nothing behind that blocks
    // it.
    EXPECT_TRUE(m_blocks.offers->waitForCount(1));
}

TEST_F(PeerCallbacksTest, ProgressOfASentTaskReachesItsRow) {
    // A sent task with two files. With the total set to 2, one file reported done shows as "Files:
    // 1 / 2".
    const StoredTask sent = storeTask(TransferTaskDb::Direction::Send, 100, {0, 0});
    TransferTaskStatus counters;
    counters.total = 2;
    ASSERT_TRUE(
        TransferTaskDb(TransferTaskDb::Direction::Send).saveTaskStatus(sent.task.uid, counters));
    taskQueue().post(loadStoredTasks, 0);
    ASSERT_TRUE(drainTaskQueue());
    ASSERT_TRUE(setLoadedAndRunning(sent));

    TransferFileStatus done;
    done.status = 1;
    done.offset = 1000;
    ASSERT_EQ(m_client->sendStatus(m_peer, sent.task.uid, sent.files[0].uid, done).status, 200);
    ASSERT_TRUE(eventually([] {
        const std::optional<TaskMgrTaskItem> row = TaskMgr::taskAtIdx(0);
        return row && row->progressDesc == "Files: 1 / 2";
    }));
    // The report of a file that the task does not have, and reports with
    // ids that are no ids, change nothing.
    const TreeSnapshot before = TreeSnapshot::take(m_dataDir.root().path());
    // Reports with ids that are no ids, an unknown task and file, and a known task with an unknown
    // file.
    std::vector<IdPair> reports = hostileIdPairs();
    reports.push_back({platform::newUuid(), platform::newUuid()});
    reports.push_back({sent.task.uid, platform::newUuid()});
    for (const IdPair& ids : reports) {
        // Whether the route refuses it itself or passes it on, it is answered.
        EXPECT_NE(m_client->sendStatus(m_peer, ids.tid, ids.fid, done).status, -1);
    }
    // Drained so any job the reports posted has run before checking that nothing changed.
    ASSERT_TRUE(drainTaskQueue());
    EXPECT_EQ(TaskMgr::taskAtIdx(0)->progressDesc, "Files: 1 / 2");
    EXPECT_EQ(TaskMgr::taskCount(), 1);
    const TreeSnapshot after = TreeSnapshot::take(m_dataDir.root().path());
    EXPECT_EQ(before, after) << before.diff(after);
}

TEST_F(PeerCallbacksTest, ShareRequestMakesOneFilePerSharedItemAndTellsTheInterface) {
    TempDir user;
    const std::string doc = user.file("report 100%.pdf");
    writeTextFile(doc, "12345");
    const std::string folder = user.file("photos");
    std::filesystem::create_directories(folder);
    ShareFile docShare("report 100%.pdf", fileurl::fromPath(doc), "application/pdf", "", false);
    ShareFile folderShare("photos", fileurl::fromPath(folder), "inode/directory", "", true);
    ShareFilesDb::addFile(docShare);
    ShareFilesDb::addFile(folderShare);
    ShareFilesDb::setEnable(true);
    ServerInfo requester = setOwnRecord(20168);
    requester.name = "Requesting Laptop";

    JsonValue body = JsonValue::newObject();
    body.set("server", requester.toJson(ServerInfo::Pwd::Hidden));
    JsonValue ids = JsonValue::newArray();
    // Named over and over, an item still makes one file, and the request
    // costs no more than one naming it once.
    for (int i = 0; i < 20000; ++i) {
        ids.append(JsonValue::fromString(docShare.uid));
    }
    ids.append(JsonValue::fromString(folderShare.uid));
    body.set("fids", ids);
    const HttpResult result = post("/share/req", body);
    ASSERT_EQ(result.status, 200) << result.data;

    TransferTask task;
    std::vector<TransferFile> answered;
    // The reply is a task in peer form, and only its uid is needed to find the stored send task.
    task.fromPeerJson(JsonValue::parse(result.data), answered);
    TransferTaskDb sent(TransferTaskDb::Direction::Send);
    std::vector<TransferFile> files;
    ASSERT_EQ(sent.files(task.uid, files), 1) << sent.lastErr();
    ASSERT_EQ(files.size(), 2U);
    for (const TransferFile& file : files) {
        const bool isDoc = file.shareid == docShare.uid;
        EXPECT_EQ(file.tid, task.uid);
        EXPECT_EQ(file.file_name, isDoc ? "report 100%.pdf" : "photos");
        EXPECT_EQ(file.mime, isDoc ? "application/pdf" : "inode/directory");
        // A file's total is its byte size, 5 for "12345", and 0 for the folder.
        EXPECT_EQ(file.total, isDoc ? 5 : 0);
        EXPECT_EQ(file.uri, isDoc ? docShare.uri : folderShare.uri);
        // No bookmark of its own: it is read through the share's.
        EXPECT_EQ(loadUrlBookmark(task.uid, file.uid, BookmarkSide::Send), std::nullopt);
        if (isDoc) {
            // Reading the document through the server returns its bytes, though the file has no
            // bookmark of its own.
            EXPECT_EQ(m_client->readFile(m_peer, task.uid, file.uid, "", 0).data, "12345");
        }
    }
    ASSERT_TRUE(m_blocks.shareTasks->waitForCount(1));
    // The message names the requester as sent in the body's server record.
    EXPECT_EQ(m_blocks.shareTasks->events()[0],
              "The device (Requesting Laptop) starts downloading the shared file.");
}

TEST_F(PeerCallbacksTest, ThumbnailsAreReadFromTheStoredPlace) {
    TempDir dir;
    const std::string image = dir.file("thumb #1.jpg");
    writeTextFile(image, "JPEG bytes");
    struct Case {
        const char* what;
        std::string thumb;
        std::string mime;
        int status;
        std::string body;
        std::string contentType;
    };
    // A file URL and a plain path both read. Without a mime query the reply is image/jpeg; with
    // one it carries the asked type. An unparsable URL has its own message, while a missing file
    // and an empty thumb give the system's text.
    const Case cases[] = {
        {"file URL, no type asked", fileurl::fromPath(image), "", 200, "JPEG bytes", "image/jpeg"},
        {"plain path, type asked", image, "image/png", 200, "JPEG bytes", "image/png"},
        {"URL that does not parse", "file:///bad%zz", "", 500, "Invalid thumbnail URL.", ""},
        {"missing file", fileurl::fromPath(dir.file("gone.jpg")), "", 500,
         "No such file or directory", ""},
        {"no thumbnail", "", "", 500, "No such file or directory", ""},
    };
    for (const Case& c : cases) {
        ShareFile share("s", "file:///s", "image/jpeg", c.thumb, false);
        ShareFilesDb::addFile(share);
        // Each case adds a new share with a fresh uid, so no case reads another's thumb.
        std::string path = "/share/thumb/" + share.uid;
        if (!c.mime.empty()) {
            path += "?mime=" + c.mime;
        }
        const HttpResult result =
            m_client->request(MarlquinHttpClient::Method::Get, m_peer, path, "");
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_EQ(result.data, c.body) << c.what;
        if (!c.contentType.empty()) {
            EXPECT_EQ(result.headers.at("Content-Type"), c.contentType) << c.what;
        }
    }
}

TEST_F(PeerCallbacksTest, ListenFailureReachesTheInterfaceBlock) {
    RecordedBlocks blocks;
    // A second server on the port the first already holds, so its start fails and must reach
    // httpFailed.
    MarlquinHttpServer second(
        MarlquinHttpServer::Config{"127.0.0.1", m_server.listeningPort(), testTlsIdentity()});
    servercallbacks::install(second, blocks.blocks());
    second.start();
    ASSERT_TRUE(blocks.httpFailed->waitForCount(1));
    EXPECT_EQ(blocks.httpFailed->events()[0], "Server start failed, return 98");
    second.stop();
}

TEST_F(PeerCallbacksTest, RefusalRemovesThatTaskByKeyWhileRowsMove) {
    const StoredTask refused = storeTask(TransferTaskDb::Direction::Send, 300, {0});
    const StoredTask other = storeTask(TransferTaskDb::Direction::Send, 200, {0});
    taskQueue().post(loadStoredTasks, 0);
    ASSERT_TRUE(drainTaskQueue());
    ASSERT_EQ(TaskMgr::taskIdxByTid(refused.task.uid, true), 0);

    // The job queue is held while the refusal arrives, and a newer task is
    // listed before the removal runs: the refused task's row moves from 0 to 1.
    Gate held;
    // The held job blocks the queue, so the removal caused by the refusal waits behind it.
    taskQueue().post([&held] { held.wait(); }, 0);
    const StoredTask newer = storeTask(TransferTaskDb::Direction::Send, 400, {0});
    TaskMgr::startTaskWithTid(newer.task.uid, true);
    ASSERT_EQ(m_client->sendTaskRecvNotif(m_peer, refused.task.uid, false).status, 200);
    ASSERT_TRUE(m_blocks.answers->waitForCount(1));
    // The block runs while row 0 still holds the refused task, before the removal.
    EXPECT_EQ(m_blocks.answers->events()[0], refused.task.uid + " refused row 0");
    held.open();
    ASSERT_TRUE(drainTaskQueue());

    // The removal found the task by its id, not by the row the block saw, because by then the row
    // had moved to 1.
    EXPECT_EQ(TaskMgr::taskIdxByTid(refused.task.uid, true), -1);
    EXPECT_EQ(TaskMgr::taskIdxByTid(newer.task.uid, true), 0);
    EXPECT_EQ(TaskMgr::taskIdxByTid(other.task.uid, true), 1);
    EXPECT_FALSE(std::filesystem::exists(
        TransferTaskDb(TransferTaskDb::Direction::Send).taskDir(refused.task.uid)));
}

TEST_F(PeerCallbacksTest, AcceptanceKeepsTheTaskAndStartAndStopRunIt) {
    const StoredTask sent = storeTask(TransferTaskDb::Direction::Send, 300, {0, 0});
    taskQueue().post(loadStoredTasks, 0);
    ASSERT_TRUE(drainTaskQueue());

    // An acceptance keeps the task at row 0.
    ASSERT_EQ(m_client->sendTaskRecvNotif(m_peer, sent.task.uid, true).status, 200);
    ASSERT_TRUE(m_blocks.answers->waitForCount(1));
    EXPECT_EQ(m_blocks.answers->events()[0], sent.task.uid + " accepted row 0");

    ASSERT_EQ(m_client->sendStartTask(m_peer, sent.task.uid).status, 200);
    // Start and stop arrive from the peer and run as jobs, so the running flag is polled with
    // eventually.
    ASSERT_TRUE(eventually([] { return TaskMgr::taskAtIdx(0)->running; }));
    EXPECT_EQ(TaskMgr::filesCountOfTaskIdx(0), 2);
    ASSERT_EQ(m_client->sendStopTask(m_peer, sent.task.uid).status, 200);
    ASSERT_TRUE(eventually([] { return !TaskMgr::taskAtIdx(0)->running; }));
    // Stopping keeps the task and its folder.
    EXPECT_EQ(TaskMgr::taskCount(), 1);
    EXPECT_TRUE(std::filesystem::exists(
        TransferTaskDb(TransferTaskDb::Direction::Send).taskDir(sent.task.uid)));
}

TEST_F(PeerCallbacksTest, FileReadsServeTheSentFileThroughItsBookmark) {
    TempDir user;
    const std::string path = user.file("notes #2.txt");
    writeTextFile(path, "hello, receiver");
    TransferTask task("127.0.0.1", 20170, platform::newUuid(), "Peer", "win");
    ExpTransferFileList files;
    // The file entry is made from the file URL, whose name holds a '#' and a space, and the read
    // below goes through its bookmark.
    appendTransferFileFromUrl(task.uid, files, fileurl::fromPath(path));
    ASSERT_TRUE(TransferTaskDb(TransferTaskDb::Direction::Send).newTask(task, files.p()));
    const std::string fid = files.p()[0].uid;

    const HttpResult whole = m_client->readFile(m_peer, task.uid, fid, "", 0);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.data, "hello, receiver");
    // A read that reaches the end carries the X-EOF header.
    EXPECT_EQ(whole.headers.count("X-EOF"), 1U);
    // Offset 7 skips "hello, " and leaves "receiver".
    const HttpResult rest = m_client->readFile(m_peer, task.uid, fid, "", 7);
    EXPECT_EQ(rest.data, "receiver");
}

TEST(ServerCallbackBodies, HostileIdsReachNothing) {
    DataDirGuard data;
    // No server here: the callbacks are called directly with just a data directory and the task
    // manager.
    TaskMgr::globalInit(EngineConfig{20, 2000});
    ASSERT_TRUE(drainTaskQueue());
    const TreeSnapshot before = TreeSnapshot::take(data.root().path());
    EventLog told;
    for (const IdPair& ids : hostileIdPairs()) {
        TransferTask task;
        task.uid = ids.tid;
        TransferFile file;
        file.uid = ids.fid;
        file.tid = ids.tid;
        servercallbacks::recvTask(task, {file},
                                  [&told](const ExpTransferTask&, int32_t) { told.add("offer"); });
        // Offers and progress are sent for every pair, including pairs whose task id is valid.
        servercallbacks::recvProgress(ids.tid, ids.fid, TransferFileStatus{1, false, 5, "", ""});
        // Pairs with a valid task id stop here. The rest also go through start, stop, answer and
        // share request.
        if (isValidId(ids.tid)) {
            continue;
        }
        servercallbacks::startTask(ids.tid);
        servercallbacks::stopTask(ids.tid);
        servercallbacks::recvNotif(task, false,
                                   [&told](const ExpTransferTask&, bool) { told.add("answer"); });
        std::vector<TransferFile> files;
        servercallbacks::shareReq(ids.tid, ShareFile("x", "file:///", "", "", true), files);
        // A share request under a task id that is no id adds no file.
        EXPECT_TRUE(files.empty());
    }
    // Drained twice, so jobs that the first round posts have also run before the checks.
    ASSERT_TRUE(drainTaskQueue());
    ASSERT_TRUE(drainTaskQueue());
    EXPECT_EQ(told.count(), 0U);
    EXPECT_EQ(TaskMgr::taskCount(), 0);
    const TreeSnapshot after = TreeSnapshot::take(data.root().path());
    EXPECT_EQ(before, after) << before.diff(after);
    // This test set up the task manager itself, outside the fixture, so it also shuts it down.
    TaskMgr::shutdown();
}

TEST(ServerCallbackBodies, RequesterNameIsShownAsItIs) {
    ServerInfo requester;
    // Format specifiers, a lone percent sign and markup come out as given, so the name is not read
    // as a format.
    requester.name = "%s%n 100% <b>";
    EXPECT_EQ(servercallbacks::shareTaskCreatedMessage(requester),
              "The device (%s%n 100% <b>) starts downloading the shared file.");
}

}  // namespace
