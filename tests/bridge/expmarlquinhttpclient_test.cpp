/*
 * Tests ExpMarlquinHttpClient against a local HTTPS test server. Each call posts to its own route
 * with the password in the X-PWD header, and the result carries the status, body and headers; a
 * transfer that fails before any HTTP answer becomes status -1 with text starting "CURL: ".
 * Further tests cover the per-client time limit, the process-wide cancelAll, how a result reads
 * text and headers, and how ExpShareFilesDb::filesFromRemote turns a result into a list of shares.
 */
#include "bridge/expmarlquinhttpclient.h"
#include "bridge/expsharefilesdb.h"
#include "core/json/jsonvalue.h"
#include "tests/support/datadirguard.h"
#include "tests/support/localport.h"
#include "tests/support/testhttpsserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>

namespace {

class ExpHttpClientTest : public testing::Test {
protected:
    void SetUp() override {
        m_server.get("/", [](const httplib::Request& req, httplib::Response& res) {
            // Only the exact password "right" gets the peer record; anything else gets 401 and
            // plain text, which InfoFillsTheRecordOnlyOnSuccess reads back.
            if (req.get_header_value("X-PWD") != "right") {
                res.status = 401;
                res.set_content("Invalid password.", "text/plain");
                return;
            }
            res.set_content(
                R"({ "uid": "peer-id", "name": "Peer", "type": "win", "pwd": "right", "port": 20170 })",
                "application/json");
        });
        // Every other route answers with its own path and the body it got,
        // so a call that reaches the wrong route or sends the wrong body shows.
        for (const char* path :
             {"/file/read", "/task/recv", "/task/recv/notif", "/task/recv/progress",
              "/task/recv/start", "/task/recv/stop", "/share/files", "/share/req"}) {
            // Echoing the path in X-Route lets a case check which route it reached, and echoing
            // the body lets its check parse exactly what the client sent.
            m_server.post(path, [](const httplib::Request& req, httplib::Response& res) {
                res.set_header("X-Route", req.path);
                res.set_content(req.body, "application/json");
            });
        }
        // ASSERT inside SetUp ends the test at once if the server cannot start, before any case
        // tries to connect.
        ASSERT_TRUE(m_server.start());
    }

    DataDirGuard m_dataDir;
    TestHttpsServer m_server;
};

TEST_F(ExpHttpClientTest, EveryMethodCallsItsRouteWithItsArguments) {
    ExpTransferTask task;
    task.setUid("6a0e5c3e-3b0f-4f7e-9d56-0d8f3c1b2a11");
    ExpTransferFileList files;
    files.add(
        ExpTransferFile(TransferFile(task.uid(), "", "/x/a.txt", "", "a.txt", "text/plain", 3)));
    ExpTransferFileStatus status;
    status.setStatus(-1);
    status.setOffset(7);
    status.setError("gone");

    using Call = std::function<ExpMarlquinHttpClientResult(ExpMarlquinHttpClient&, int32_t)>;
    // Each case pairs a route with the client call expected to reach it and a check run on the
    // echoed JSON body.
    struct Case {
        std::string route;
        Call call;
        std::function<void(const JsonValue&)> checkBody;
    };
    const Case cases[] = {
        {"/task/recv",
         [&](auto& c, int32_t port) {
             return c.sendTaskToIp("127.0.0.1", port, "right", task, files);
         },
         [&](const JsonValue& body) {
             EXPECT_EQ(body.get("uid").toString(), task.uid());
             // The peer stores the task as one it receives.
             EXPECT_EQ(body.get("from_me").toInt(), 0);
             // The single file added above must arrive as one entry in "files".
             EXPECT_EQ(body.get("files").length(), 1);
         }},
        {"/task/recv/notif",
         [](auto& c, int32_t port) {
             return c.sendTaskRecvNotifToIp("127.0.0.1", port, "right", "t1", true);
         },
         [](const JsonValue& body) {
             EXPECT_EQ(body.get("tid").toString(), "t1");
             EXPECT_TRUE(body.get("accept").toBool());
         }},
        {"/file/read",
         [](auto& c, int32_t port) {
             // The offset 1 << 33 is 8589934592, beyond 32 bits, so the body must carry it as a
             // 64-bit number for toInt64 to read it back whole.
             return c.readFileFromIp("127.0.0.1", port, "right", "t1", "f1", "a/b",
                                     int64_t{1} << 33);
         },
         [](const JsonValue& body) {
             EXPECT_EQ(body.get("fid").toString(), "f1");
             EXPECT_EQ(body.get("subpath").toString(), "a/b");
             EXPECT_EQ(body.get("offset").toInt64(), int64_t{1} << 33);
         }},
        {"/task/recv/progress",
         [&](auto& c, int32_t port) {
             // The status fields map to the body keys "status", "offset" and "err".
             return c.sendStatusToIp("127.0.0.1", port, "right", "t1", "f1", status);
         },
         [](const JsonValue& body) {
             EXPECT_EQ(body.get("status").toInt(), -1);
             EXPECT_EQ(body.get("offset").toInt64(), 7);
             EXPECT_EQ(body.get("err").toString(), "gone");
         }},
        {"/task/recv/start",
         [](auto& c, int32_t port) {
             return c.sendStartTaskToIp("127.0.0.1", port, "right", "t2");
         },
         [](const JsonValue& body) { EXPECT_EQ(body.get("tid").toString(), "t2"); }},
        {"/task/recv/stop",
         [](auto& c, int32_t port) { return c.sendStopTaskToIp("127.0.0.1", port, "right", "t3"); },
         [](const JsonValue& body) { EXPECT_EQ(body.get("tid").toString(), "t3"); }},
        {"/share/files",
         [](auto& c, int32_t port) { return c.shareFilesFromIp("127.0.0.1", port, "right"); },
         [](const JsonValue& body) { EXPECT_TRUE(body.isObject()); }},
        {"/share/req",
         [](auto& c, int32_t port) {
             // The duplicate "id2" is kept: the body must hold all three ids in the order given,
             // along with a "server" object.
             return c.sendShareReqToIp("127.0.0.1", port, "right", {"id2", "id1", "id2"});
         },
         [](const JsonValue& body) {
             const JsonValue ids = body.get("fids");
             ASSERT_EQ(ids.length(), 3);
             EXPECT_EQ(ids.at(0).toString(), "id2");
             EXPECT_EQ(ids.at(1).toString(), "id1");
             EXPECT_TRUE(body.get("server").isObject());
         }},
    };
    // A new client per case, so nothing carries over from one call to the next.
    for (const Case& c : cases) {
        ExpMarlquinHttpClient client;
        const ExpMarlquinHttpClientResult result = c.call(client, m_server.port());
        EXPECT_EQ(result.status(), 200) << c.route;
        EXPECT_EQ(result.headerForKey("X-Route"), c.route);
        c.checkBody(JsonValue::parse(result.str()));
    }
    // Every request the server recorded must have carried the password header.
    for (const TestHttpsServer::SeenRequest& seen : m_server.requests()) {
        EXPECT_EQ(seen.header("X-PWD"), "right") << seen.path;
    }
}

TEST_F(ExpHttpClientTest, InfoFillsTheRecordOnlyOnSuccess) {
    ExpMarlquinHttpClient client;
    ExpServerInfo server;
    server.setName("unchanged");
    // A wrong password returns the server's 401 and its text as the result, and the record passed
    // in keeps its name.
    const auto refused = client.infoFromIp("127.0.0.1", m_server.port(), "wrong", server);
    EXPECT_EQ(refused.status(), 401);
    EXPECT_EQ(refused.str(), "Invalid password.");
    EXPECT_EQ(server.name(), "unchanged");

    // With the right password the JSON members fill the record; the member "type" becomes devType.
    const auto accepted = client.infoFromIp("127.0.0.1", m_server.port(), "right", server);
    EXPECT_EQ(accepted.status(), 200);
    EXPECT_EQ(server.uid(), "peer-id");
    EXPECT_EQ(server.name(), "Peer");
    EXPECT_EQ(server.pwd(), "right");
    EXPECT_EQ(server.devType(), "win");
    EXPECT_EQ(server.port(), 20170);
}

TEST_F(ExpHttpClientTest, FailedTransferIsAResultWithTheClientText) {
    ExpMarlquinHttpClient client;
    // No server listens on this port, so the call fails before any HTTP status: -1, text starting
    // "CURL: ", and no headers.
    const auto result = client.shareFilesFromIp("127.0.0.1", unusedLocalPort(), "");
    EXPECT_EQ(result.status(), -1);
    // rfind with start position 0 can only match at the beginning, so 0 means the text starts with
    // the prefix.
    EXPECT_EQ(result.str().rfind("CURL: ", 0), 0U) << result.str();
    EXPECT_EQ(result.headerForKey("Content-Type"), "");
}

// The interface waits for every answer: a peer that never answers, or
// answers one byte at a time, is given up at the limit.
TEST(ExpHttpClientLimit, ASlowPeerIsGivenUpAtTheLimit) {
    TestHttpsServer slow;
    slow.silent("/share/files");
    // The test expects both cases to end with a timeout, so the limit must end a call even while
    // bytes keep arriving on the trickling route.
    slow.trickle("/share/req", 600, std::chrono::milliseconds(100));
    ASSERT_TRUE(slow.start());
    using Call = std::function<ExpMarlquinHttpClientResult(ExpMarlquinHttpClient&)>;
    const std::pair<const char*, Call> cases[] = {
        {"silent", [&](auto& c) { return c.shareFilesFromIp("127.0.0.1", slow.port(), ""); }},
        {"trickling",
         [&](auto& c) { return c.sendShareReqToIp("127.0.0.1", slow.port(), "", {"id"}); }},
    };
    for (const auto& [what, call] : cases) {
        // The constructor argument sets this client's limit; the clients in the other tests are
        // built without one.
        ExpMarlquinHttpClient client(300);
        const ExpMarlquinHttpClientResult result = call(client);
        EXPECT_EQ(result.status(), -1) << what;
        EXPECT_EQ(result.str(), "CURL: Timeout was reached") << what;
    }
}

// At the end of the process every call ends at once, the running ones and
// those of clients made afterwards.
TEST(ExpHttpClientLimit, CancelAllEndsEveryCall) {
    TestHttpsServer silent;
    silent.silent("/share/files");
    ASSERT_TRUE(silent.start());
    std::promise<ExpMarlquinHttpClientResult> running;
    // The call blocks on a server that never answers, so it runs on its own thread and hands its
    // result back through the promise.
    std::thread caller([&] {
        ExpMarlquinHttpClient client;
        running.set_value(client.shareFilesFromIp("127.0.0.1", silent.port(), ""));
    });
    // Waiting until the server has seen the request makes cancelAll hit a call that is already
    // running.
    ASSERT_TRUE(silent.waitForRequests(1));
    ExpMarlquinHttpClient::cancelAll();
    std::future<ExpMarlquinHttpClientResult> ended = running.get_future();
    // The bounded wait makes a cancel that has no effect fail the test instead of hanging it.
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    caller.join();
    EXPECT_EQ(ended.get().status(), -1);

    ExpMarlquinHttpClient later;
    // A client made after cancelAll fails as well and sends nothing: the server still counts only
    // the first request.
    EXPECT_EQ(later.shareFilesFromIp("127.0.0.1", silent.port(), "").status(), -1);
    EXPECT_EQ(silent.requests().size(), 1U);
}

TEST(ExpMarlquinHttpClientResult, HeadersByExactNameAndTextUpToTheFirstZero) {
    HttpResult raw;
    raw.status = 200;
    // Passing the length 10 keeps the zero byte and the bytes after it in the string.
    raw.data = std::string("text\0after", 10);
    raw.headers = {{"X-EOF", "1"}};
    const ExpMarlquinHttpClientResult result(raw);
    EXPECT_EQ(result.data().size(), 10U);
    // data() keeps all 10 bytes, while str() stops at the first zero.
    EXPECT_EQ(result.str(), "text");
    EXPECT_EQ(result.headerForKey("X-EOF"), "1");
    // Header lookup is case-sensitive: the lower-case name finds nothing, and any header not found
    // gives an empty string.
    EXPECT_EQ(result.headerForKey("x-eof"), "");
    EXPECT_EQ(result.headerForKey("X-Missing"), "");
}

TEST(ExpShareFilesDb, FilesFromRemoteReadsOnlyASuccessfulArray) {
    const std::string two =
        R"([{ "uid": "peer-share-1", "name": "b", "uri": "file:///b", "mime": "text/plain",
              "thumb": "", "isFolder": false },
            { "uid": "peer-share-2", "name": "a", "uri": "file:///a", "mime": "inode/directory",
              "thumb": "", "isFolder": true }])";
    struct Case {
        const char* what;
        int32_t status;
        std::string body;
        // nullopt here means filesFromRemote is expected to return no list at all, as for the
        // refused call and the failed transfer.
        std::optional<std::vector<std::string>> uids;
    };
    // Only the 401 and -1 cases give no list; a 200 whose text is not a JSON array, or is one cut
    // short at a zero byte, gives an empty list.
    const Case cases[] = {
        {"refused", 401, "Invalid password.", std::nullopt},
        {"failed transfer", -1, "CURL: no route", std::nullopt},
        {"empty array", 200, "[]", std::vector<std::string>{}},
        {"two shares in the peer's order", 200, two,
         std::vector<std::string>{"peer-share-1", "peer-share-2"}},
        {"no JSON", 200, "<html>", std::vector<std::string>{}},
        {"an object instead of an array", 200, R"({ "a": 1, "b": 2 })", std::vector<std::string>{}},
        {"text cut at a zero byte", 200, std::string("[]\0garbage", 10),
         std::vector<std::string>{}},
    };
    for (const Case& c : cases) {
        HttpResult raw;
        raw.status = c.status;
        raw.data = c.body;
        const auto files = ExpShareFilesDb::filesFromRemote(ExpMarlquinHttpClientResult(raw));
        // Presence is checked first, so a case expecting no list never compares uids.
        ASSERT_EQ(files.has_value(), c.uids.has_value()) << c.what;
        if (!files) {
            continue;
        }
        std::vector<std::string> uids;
        for (const ExpShareFile& file : *files) {
            uids.push_back(file.uid());
        }
        // The comparison is in order, so the peer's order (share b before share a) must be kept,
        // not sorted by name.
        EXPECT_EQ(uids, *c.uids) << c.what;
    }
}

}  // namespace
