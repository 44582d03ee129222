/*
 * Drives the peer server's sharing routes with real requests through the PeerServerTest fixture:
 * the share list, share thumbnails and share requests. sentTasks reads back what the server stored
 * in the Send-direction task store, and shareRequest builds the JSON body another device posts,
 * made of its server record and a list of ids. Each test checks the answer's status and body, the
 * tasks stored, the callbacks recorded in callNames and the requester records the server passed
 * on.
 */
#include "core/store/sharefilesdb.h"
#include "core/store/transfertaskdb.h"
#include "platform/uuid.h"
#include "tests/core/server/peerserverfixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

using SharingRoutesTest = PeerServerTest;

std::vector<TransferTask> sentTasks() {
    // The result is empty when no task is stored; a new TransferTaskDb is built on every call.
    std::vector<TransferTask> tasks;
    TransferTaskDb(TransferTaskDb::Direction::Send).tasks(tasks);
    return tasks;
}

// A share request as another device sends it, with its own record.
std::string shareRequest(const ServerInfo& requester, const std::vector<std::string>& fids) {
    JsonValue body = JsonValue::newObject();
    // With Pwd::Hidden the password reaches the server as "*", which is what the last check of the
    // in-order test expects.
    body.set("server", requester.toJson(ServerInfo::Pwd::Hidden));
    JsonValue list = JsonValue::newArray();
    for (const std::string& fid : fids) {
        // Ids keep their given order, and duplicates are kept too, so tests can send an item
        // twice.
        list.append(JsonValue::fromString(fid));
    }
    body.set("fids", list);
    return body.toJsonString();
}

ServerInfo requesterRecord() {
    // A fresh uid on every call, so each request comes from a different device; port 20999 becomes
    // the port of the stored task.
    return ServerInfo{platform::newUuid(), "Requester", "their pwd", "android", 20999};
}

TEST_F(SharingRoutesTest, ShareFilesListsFoldersFirstAndNothingWhileSharingIsOff) {
    const ShareFile b = storeShare("b.txt", false);
    const ShareFile zFolder = storeShare("z", true);
    const ShareFile a = storeShare("a.txt", false);
    const ShareFile mFolder = storeShare("m", true);
    setOwnPassword("secret");
    startServer();

    HttpResult result = client().shareFiles(peer("secret"));
    EXPECT_EQ(result.status, 200);
    // With sharing off, the list is an empty JSON array with status 200, not an error.
    EXPECT_EQ(result.data, "[ ]");
    EXPECT_EQ(headerOf(result, "Content-Type"), "application/json");

    // The switch is flipped while the server runs, and the next request already sees it.
    ShareFilesDb::setEnable(true);
    result = client().shareFiles(peer("secret"));
    EXPECT_EQ(result.status, 200);
    JsonValue expected = JsonValue::newArray();
    // Folders come first (m, z), then files (a, b), each group by name, whatever order they were
    // stored in.
    for (const ShareFile& share : {mFolder, zFolder, a, b}) {
        expected.append(share.toJson());
    }
    EXPECT_EQ(result.data, expected.toJsonString());
}

TEST_F(SharingRoutesTest, ShareThumbServesListedItemsWhateverTheSwitch) {
    const ShareFile share = storeShare("pic.png", false);
    setOwnPassword("secret");
    startServer();
    struct Case {
        const char* name;
        std::string path;
        int status;
        std::string body;
    };
    // An item that is listed is served even though sharing was never switched on; a missing id and
    // a non-id both get the same 404 text.
    const Case cases[] = {
        {"listed, sharing off", "/share/thumb/" + share.uid + "?mime=image/png", 200,
         "png of thumb:pic.png"},
        {"not listed", "/share/thumb/" + platform::newUuid(), 404, "Invalid File."},
        {"not an id", "/share/thumb/pic.png", 404, "Invalid File."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResult result =
            client().request(MarlquinHttpClient::Method::Get, peer(), c.path, "");
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.data, c.body);
    }
    // Only the listed case reaches onReadThumb, with the thumbnail name and the mime type taken
    // from the query.
    EXPECT_EQ(callNames(), std::vector<std::string>{"onReadThumb thumb:pic.png image/png"});
}

TEST_F(SharingRoutesTest, ShareThumbPassesOnTheReadersError) {
    const ShareFile share = storeShare("pic.png", false);
    m_server->onReadThumb = [](const std::string&, const std::string&) {
        // The first field set to true marks a failure: the route answers 500 with the third field
        // as a text/plain body.
        return MarlquinHttpServer::OnReadThumbResult{true, "", "Invalid thumbnail URL."};
    };
    startServer();
    const HttpResult result =
        client().request(MarlquinHttpClient::Method::Get, peer(), "/share/thumb/" + share.uid, "");
    EXPECT_EQ(result.status, 500);
    EXPECT_EQ(result.data, "Invalid thumbnail URL.");
    EXPECT_EQ(headerOf(result, "Content-Type"), "text/plain");
}

TEST_F(SharingRoutesTest, ShareReqRefusesBadRequestsAndStoresNothing) {
    const ShareFile share = storeShare("a.txt", false);
    startServer();
    const ServerInfo requester = requesterRecord();
    struct Case {
        const char* name;
        bool sharing;
        std::string body;
        std::string answer;
        int status;
    };
    // Malformed variants are built from good bodies: the server record replaced by a string, and
    // fids replaced by an object.
    JsonValue serverAsText = JsonValue::parse(shareRequest(requester, {share.uid}));
    serverAsText.setString("server", "Requester");
    JsonValue fidsAsObject = JsonValue::parse(shareRequest(requester, {}));
    JsonValue object = JsonValue::newObject();
    object.setString("id", share.uid);
    fidsAsObject.set("fids", object);
    const Case cases[] = {
        {"sharing off, not JSON", false, "???", "The sharing function has been disabled.", 403},
        {"sharing off, a good request", false, shareRequest(requester, {share.uid}),
         "The sharing function has been disabled.", 403},
        {"not JSON", true, "???", "Invalid Request.", 500},
        {"no fids", true, R"({ "server": { "uid": "x" } })", "Invalid Request.", 500},
        {"empty fids", true, shareRequest(requester, {}), "Invalid Request.", 500},
        {"server as text", true, serverAsText.toJsonString(), "Invalid Request.", 500},
        {"only unknown items", true,
         shareRequest(requester, {platform::newUuid(), platform::newUuid()}),
         "Invalid Request(no files).", 500},
        {"ids that are no ids", true, shareRequest(requester, {"../a.txt", "", "/"}),
         "Invalid Request(no files).", 500},
        {"fids as an object", true, fidsAsObject.toJsonString(), "Invalid Request(no files).", 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShareFilesDb::setEnable(c.sharing);
        const HttpResult result =
            client().request(MarlquinHttpClient::Method::Post, peer(), "/share/req", c.body);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.data, c.answer);
    }
    // None of the refused requests reaches a callback or stores a task.
    EXPECT_TRUE(callNames().empty());
    EXPECT_TRUE(sentTasks().empty());
}

TEST_F(SharingRoutesTest, ShareReqMakesOneTaskOfTheKnownItemsInOrderEachOnce) {
    const ShareFile first = storeShare("first.txt", false);
    const ShareFile second = storeShare("second", true);
    ShareFilesDb::setEnable(true);
    startServer();
    ServerInfo requester = requesterRecord();
    const std::string unknown = platform::newUuid();

    const HttpResult result =
        client().request(MarlquinHttpClient::Method::Post, peer(), "/share/req",
                         shareRequest(requester, {second.uid, unknown, first.uid, second.uid}));
    ASSERT_EQ(result.status, 200) << result.data;
    EXPECT_EQ(headerOf(result, "Content-Type"), "application/json");

    const std::vector<TransferTask> stored = sentTasks();
    ASSERT_EQ(stored.size(), 1u);
    const TransferTask& task = stored[0];
    // Addressed to where the request came from, with the requester's own port.
    EXPECT_EQ(task.ip, "127.0.0.1");
    // The port comes from the requester's record, not from the connection.
    EXPECT_EQ(task.port, requester.port);
    EXPECT_EQ(task.remote_uid, requester.uid);
    EXPECT_EQ(task.remote_name, "Requester");
    EXPECT_EQ(task.remote_type, "android");
    EXPECT_EQ(task.local_uid, ServerInfo::me().uid);
    EXPECT_EQ(task.pwd, "");
    std::vector<TransferFile> files;
    // Here 1 means the task's files were found.
    ASSERT_EQ(TransferTaskDb(TransferTaskDb::Direction::Send).files(task.uid, files), 1);
    std::multiset<std::string> shareIds;
    for (const TransferFile& file : files) {
        shareIds.insert(file.shareid);
    }
    // An item named twice is taken once.
    EXPECT_EQ(shareIds, (std::multiset<std::string>{first.uid, second.uid}));

    // The answer is the task as the requester must store it.
    TransferTask answered;
    std::vector<TransferFile> answeredFiles;
    // The answer is the task seen from the requester's side: local and remote uids are swapped
    // against the stored task, and from_me is 0.
    answered.fromPeerJson(JsonValue::parse(result.data), answeredFiles);
    EXPECT_EQ(answered.uid, task.uid);
    EXPECT_EQ(answered.local_uid, requester.uid);
    EXPECT_EQ(answered.remote_uid, ServerInfo::me().uid);
    EXPECT_EQ(answered.from_me, 0);
    EXPECT_EQ(answeredFiles.size(), 2u);

    // onShareReq fires once per distinct item, in request order, and then onShareTaskCreated fires
    // once with the source address and the requester's uid.
    EXPECT_EQ(callNames(),
              (std::vector<std::string>{"onShareReq " + task.uid + " " + second.uid,
                                        "onShareReq " + task.uid + " " + first.uid,
                                        "onShareTaskCreated 127.0.0.1 " + requester.uid}));
    // The lock is needed because the server's threads write the requester records under
    // m_recordMutex.
    std::lock_guard lock(m_recordMutex);
    requester.pwd = "*";  // as the requester sent it
    EXPECT_EQ(m_shareRequesters, std::vector<ServerInfo>{requester});
}

TEST_F(SharingRoutesTest, ShareReqFromThePeerClientCarriesItsOwnRecord) {
    const ShareFile share = storeShare("a.txt", false);
    ShareFilesDb::setEnable(true);
    setOwnPassword("secret");
    startServer();
    // sendShareReq sends this device's own record, so the answer's local_uid is its own uid.
    const HttpResult result = client().sendShareReq(peer("secret"), {share.uid});
    ASSERT_EQ(result.status, 200) << result.data;
    // Here the requester is this very device.
    const JsonValue answer = JsonValue::parse(result.data);
    EXPECT_EQ(answer.get("local_uid").toString(), ServerInfo::me().uid);
    EXPECT_EQ(answer.get("files").length(), 1);
    std::lock_guard lock(m_recordMutex);
    ASSERT_EQ(m_shareRequesters.size(), 1u);
    // The password is masked as "*" even though this device's own password is "secret".
    EXPECT_EQ(m_shareRequesters[0].pwd, "*");
}

TEST_F(SharingRoutesTest, ShareReqReportsAStoreFailureAndNoNewTask) {
    const ShareFile share = storeShare("a.txt", false);
    ShareFilesDb::setEnable(true);
    // This handler gives a file uid the store refuses, so the route answers 500 "Invalid File ID."
    // and no task or creation notice follows.
    m_server->onShareReq = [](const std::string& tid, const ShareFile& item,
                              std::vector<TransferFile>& files) {
        TransferFile file(tid, "", item.uri, "", item.name, item.mime, 1);
        file.uid = "not an id";
        files.push_back(file);
    };
    startServer();
    const HttpResult result =
        client().request(MarlquinHttpClient::Method::Post, peer(), "/share/req",
                         shareRequest(requesterRecord(), {share.uid}));
    EXPECT_EQ(result.status, 500);
    EXPECT_EQ(result.data, "Invalid File ID.");
    EXPECT_TRUE(callNames().empty()) << "no task was created";
    EXPECT_TRUE(sentTasks().empty());
}

// Every share request stores a task: those not begun are bounded for each
// requesting address, and a begun one (one of its files read) no longer
// counts; a notice alone begins nothing.
TEST_F(SharingRoutesTest, ShareReqTasksNotBegunAreBoundedForEachAddress) {
    useServerConfig(
        [](MarlquinHttpServer::Config& config) { config.shareRequests.perAddress = 2; });
    const ShareFile share = storeShare("a.txt", false);
    ShareFilesDb::setEnable(true);
    startServer();
    const auto ask = [this, &share] {
        return client().request(MarlquinHttpClient::Method::Post, peer(), "/share/req",
                                shareRequest(requesterRecord(), {share.uid}));
    };
    std::vector<TransferTask> made;
    for (int i = 0; i < 2; ++i) {
        const HttpResult result = ask();
        ASSERT_EQ(result.status, 200) << result.data;
        TransferTask task;
        std::vector<TransferFile> files;
        task.fromPeerJson(JsonValue::parse(result.data), files);
        made.push_back(task);
    }
    const HttpResult refused = ask();
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.data, "Too many share requests are waiting to be downloaded.");
    EXPECT_EQ(sentTasks().size(), 2u);

    // A start notice alone leaves the task not begun, so the next request is still refused.
    EXPECT_EQ(client().sendStartTask(peer(), made[0].uid).status, 200);
    EXPECT_EQ(ask().status, 429);
    std::vector<TransferFile> files;
    ASSERT_EQ(TransferTaskDb(TransferTaskDb::Direction::Send).files(made[0].uid, files), 1);
    // Reading one of its files begins the task and frees exactly one place: one more request
    // passes, the next gets 429, and three tasks stay stored.
    client().readFile(peer(), made[0].uid, files[0].uid, "", 0);
    EXPECT_EQ(ask().status, 200);
    EXPECT_EQ(ask().status, 429);
    EXPECT_EQ(sentTasks().size(), 3u);
}

}  // namespace
