/*
 * Tests MarlquinHttpClient against local HTTPS servers. Each route method must post its exact JSON
 * body, with the peer's password in X-PWD. One client must reuse its connection across GETs and
 * POSTs and must send a read once more after the peer has closed that connection. Cancel, time
 * limits and the low-speed window must end requests. Chunk bodies must stream to a sink, and
 * answers above a size limit must fail. A device record is checked against its text limits, and a
 * pinned key must keep a call from reaching another device. Results carry status (-1 on transport
 * failure), data, headers, the peer's key and an otherKey flag.
 */
#include "core/client/marlquinhttpclient.h"
#include "core/client/publickeypin.h"
#include "core/json/jsonvalue.h"
#include "tests/support/datadirguard.h"
#include "tests/support/eventlog.h"
#include "tests/support/gate.h"
#include "tests/support/localport.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhttpsserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class HttpClientTest : public testing::Test {
protected:
    void SetUp() override {
        // Answers every route with a text that names it, so a call that
        // reaches the wrong route shows.
        auto answer = [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("answer of " + req.path, "text/plain");
        };
        // "/" answers only when X-PWD is "right", otherwise 401 with a text. Its JSON has no pwd
        // member, so a record filled from it gets an empty password.
        m_server.get("/", [](const httplib::Request& req, httplib::Response& res) {
            if (req.get_header_value("X-PWD") != "right") {
                res.status = 401;
                res.set_content("Invalid password.", "text/plain");
                return;
            }
            res.set_content(R"({ "uid": "peer-id", "name": "Peer", "type": "win", "port": 20170 })",
                            "application/json");
        });
        m_server.post("/file/read", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-EOF", "1");
            res.set_content("chunk bytes", "application/octet-stream");
        });
        // These routes all reply through answer, so a body that reached the wrong route shows in
        // the result.
        for (const char* path :
             {"/task/recv", "/task/recv/notif", "/task/recv/progress", "/task/recv/start",
              "/task/recv/stop", "/share/files", "/share/req"}) {
            m_server.post(path, answer);
        }
        m_server.silent("/silent");
        ASSERT_TRUE(m_server.start());
    }

    // The default password is the one the "/" route accepts.
    PeerAddr peer(const std::string& pwd = "right") const {
        return PeerAddr{"127.0.0.1", m_server.port(), pwd};
    }

    DataDirGuard m_dataDir;
    TestHttpsServer m_server;
};

TEST_F(HttpClientTest, RouteMethodsPostTheirBodiesToTheirRoutes) {
    ServerInfo me = ServerInfo::me();
    me.pwd = "own secret";
    // The own record is saved with a real password; the share request below must carry "*" in its
    // place.
    ASSERT_TRUE(ServerInfo::saveMe(me));
    TransferFileStatus failed;
    failed.status = TransferFileStatus::kFailed;
    failed.remote = true;
    // 5 << 32 is 21474836480, beyond 32 bits, so the body shows whether the offset is written as a
    // 64-bit number; kFailed is written as -1.
    failed.offset = int64_t{5} << 32;
    failed.error = "disk/full";
    failed.desc = "2/3";

    struct Case {
        const char* path;
        std::function<HttpResult(MarlquinHttpClient&, const PeerAddr&)> call;
        std::string body;
    };
    // The bodies are compared as exact strings, so the order of members and the spacing of the
    // JSON writer are checked too. The read offset 1 << 33 appears as 8589934592, and slashes in
    // err and desc come out escaped as "\/".
    const Case cases[] = {
        {"/task/recv/notif", [](auto& c, auto& p) { return c.sendTaskRecvNotif(p, "t1", true); },
         R"({ "tid": "t1", "accept": true })"},
        {"/file/read",
         [](auto& c, auto& p) { return c.readFile(p, "t1", "f1", "sub\\dir", int64_t{1} << 33); },
         R"({ "tid": "t1", "fid": "f1", "subpath": "sub\\dir", "offset": 8589934592 })"},
        {"/task/recv/progress",
         [&](auto& c, auto& p) { return c.sendStatus(p, "t1", "f1", failed); },
         R"({ "tid": "t1", "fid": "f1", "status": -1, "remote": true, "offset": 21474836480, )"
         R"("err": "disk\/full", "desc": "2\/3" })"},
        {"/task/recv/start", [](auto& c, auto& p) { return c.sendStartTask(p, "t1"); },
         R"({ "tid": "t1" })"},
        {"/task/recv/stop", [](auto& c, auto& p) { return c.sendStopTask(p, "t1"); },
         R"({ "tid": "t1" })"},
        {"/share/files", [](auto& c, auto& p) { return c.shareFiles(p); }, "{}"},
        {"/share/req",
         [](auto& c, auto& p) {
             // Two fids give "fids": [ "a", "b" ]; the empty list in the next case gives "fids": [
             // ].
             return c.sendShareReq(p, {"a", "b"});
         },
         R"({ "server": { "uid": ")" + me.uid + R"(", "name": ")" + me.name + R"(", "type": ")" +
             me.type + R"(", "pwd": "*", "port": )" + std::to_string(me.port) +
             R"( }, "fids": [ "a", "b" ] })"},
        {"/share/req", [](auto& c, auto& p) { return c.sendShareReq(p, {}); },
         R"({ "server": { "uid": ")" + me.uid + R"(", "name": ")" + me.name + R"(", "type": ")" +
             me.type + R"(", "pwd": "*", "port": )" + std::to_string(me.port) +
             R"( }, "fids": [ ] })"},
    };
    MarlquinHttpClient client;
    size_t index = 0;
    for (const Case& c : cases) {
        const HttpResult result = c.call(client, peer());
        // The request is recorded on the server's thread, so the test waits for it before reading
        // entry index.
        ASSERT_TRUE(m_server.waitForRequests(index + 1)) << c.path;
        const auto seen = m_server.requests().at(index++);
        EXPECT_EQ(seen.method, "POST") << c.path;
        EXPECT_EQ(seen.path, c.path);
        EXPECT_EQ(seen.body, c.body) << c.path;
        // Content-Length must equal the byte count of the exact body.
        EXPECT_EQ(seen.header("Content-Length"), std::to_string(c.body.size()));
        EXPECT_EQ(seen.header("X-PWD"), "right") << c.path;
        EXPECT_EQ(result.status, 200) << c.path;
    }
}

TEST_F(HttpClientTest, SendTaskOffersTheTaskAsThePeerMustStoreIt) {
    TransferTask task("127.0.0.1", m_server.port(), "peer-id", "Peer", "win");
    std::vector<TransferFile> files{
        TransferFile(task.uid, "", "file:///a.txt", "", "a.txt", "text/plain", 3)};
    // save_path is only meaningful where the file is kept; the offer must leave it out, which
    // isNone checks below.
    files[0].save_path = "/private/where";
    MarlquinHttpClient client;
    EXPECT_EQ(client.sendTask(peer(), task, files).status, 200);

    ASSERT_EQ(m_server.requests().size(), 1u);
    const JsonValue body = JsonValue::parse(m_server.requests()[0].body);
    EXPECT_EQ(body.get("uid").toString(), task.uid);
    // from_me 0 and remote_uid set to the own uid describe the task from the receiver's side.
    EXPECT_EQ(body.get("from_me").toInt(), 0);
    EXPECT_EQ(body.get("remote_uid").toString(), ServerInfo::me().uid);
    ASSERT_EQ(body.get("files").length(), 1);
    EXPECT_EQ(body.get("files").at(0).get("file_name").toString(), "a.txt");
    EXPECT_TRUE(body.get("files").at(0).get("save_path").isNone());
}

TEST_F(HttpClientTest, InfoFillsTheRecordOnlyWhenThePasswordIsRight) {
    MarlquinHttpClient client;
    ServerInfo info;
    info.name = "untouched";

    // A refused password gives 401 with the server's text as data, and the record keeps the name
    // it had.
    HttpResult wrong = client.info(peer("wrong"), info);
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.data, "Invalid password.");
    EXPECT_EQ(info.name, "untouched");

    HttpResult right = client.info(peer(), info);
    EXPECT_EQ(right.status, 200);
    // pwd is empty because the answer carries none.
    EXPECT_EQ(info, (ServerInfo{"peer-id", "Peer", "", "win", 20170}));
}

TEST_F(HttpClientTest, EmptyPasswordReadsAsNoPasswordOnTheServer) {
    MarlquinHttpClient client;
    client.sendStartTask(peer(""), "t1");
    ASSERT_EQ(m_server.requests().size(), 1u);
    EXPECT_EQ(m_server.requests()[0].header("X-PWD"), "");
}

TEST_F(HttpClientTest, ChunksComeBackWithTheirHeadersOverOneConnection) {
    MarlquinHttpClient client;
    // X-EOF comes back in the result's headers along with the chunk.
    const HttpResult first = client.readFile(peer(), "t1", "f1", "", 0);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.data, "chunk bytes");
    EXPECT_EQ(first.headers.at("X-EOF"), "1");

    // A GET after the POSTs goes out as a GET without a body, and a POST after it as a POST.
    ServerInfo info;
    EXPECT_EQ(client.info(peer(), info).status, 200);
    EXPECT_EQ(client.readFile(peer(), "t1", "f1", "", 11).status, 200);

    const auto seen = m_server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].body, "");
    EXPECT_EQ(seen[2].method, "POST");
    EXPECT_EQ(JsonValue::parse(seen[2].body).get("offset").toInt64(), 11);
    // All three requests share a client port, so they went over one connection.
    EXPECT_EQ(seen[0].remotePort, seen[1].remotePort);
    EXPECT_EQ(seen[1].remotePort, seen[2].remotePort);
}

// A connection the caller does not want kept is closed after its answer;
// the next request opens another.
TEST_F(HttpClientTest, AConnectionNotKeptServesOneRequest) {
    MarlquinHttpClient client;
    // With keeping off, the first connection is closed after its answer; once keeping is back on,
    // the second and third requests share a new one.
    client.setKeepConnection(false);
    EXPECT_EQ(client.readFile(peer(), "t1", "f1", "", 0).status, 200);
    client.setKeepConnection(true);
    EXPECT_EQ(client.readFile(peer(), "t1", "f1", "", 0).status, 200);
    EXPECT_EQ(client.readFile(peer(), "t1", "f1", "", 0).status, 200);
    const auto seen = m_server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[0].remotePort, seen[1].remotePort);
    EXPECT_EQ(seen[1].remotePort, seen[2].remotePort);
}

TEST_F(HttpClientTest, NothingListeningFailsWithTheCurlText) {
    MarlquinHttpClient client;
    const auto started = std::chrono::steady_clock::now();
    // Nothing listens on this port, so the connect is refused, well within the 15 s bound.
    const HttpResult result =
        client.sendStopTask(PeerAddr{"127.0.0.1", unusedLocalPort(), ""}, "t1");
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.data.rfind("CURL: ", 0), 0u) << result.data;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
}

TEST_F(HttpClientTest, SilentPeerIsGivenUpOrAbortedAtOnce) {
    MarlquinHttpClient client;
    // A 2 s window makes the silent peer fail with CURLE_OPERATION_TIMEDOUT.
    client.setLowSpeedWindow(2);
    auto started = std::chrono::steady_clock::now();
    HttpResult result = client.request(MarlquinHttpClient::Method::Post, peer(), "/silent", "{}");
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.data, std::string("CURL: ") + curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 40s);

    // Back at the default window, only the cancel can end the second request within 30 s.
    client.setLowSpeedWindow(CURLHelper2::kDefaultLowSpeedWindowSeconds);
    std::thread canceller([&] {
        // Two requests: the timed-out one and this one, which is then waiting on the silent route.
        m_server.waitForRequests(2);
        client.cancel();
    });
    started = std::chrono::steady_clock::now();
    result = client.request(MarlquinHttpClient::Method::Post, peer(), "/silent", "{}");
    canceller.join();
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.data.rfind("CURL: ", 0), 0u) << result.data;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    // The cancel flag stays set after the request it ended.
    EXPECT_TRUE(client.isCancelled());
}

// A receiver may keep a large offer waiting for its place for large bodies,
// then take it over a slow link at its slowest pace: the sender gives it
// that time beyond its own limit, a small offer none.
TEST(HttpClientOfferTest, ALargeOfferGetsTheTimeItsReceiverMayTakeBeyondTheLimit) {
    DataDirGuard dataDir;
    Gate answer;
    EventLog offers;
    TestHttpsServer server;
    // Read whole as a device reads offers (the library alone would refuse a
    // form-encoded body above 8 KiB), and answered once the test says.
    server.server().Post("/task/recv", [&](const httplib::Request&, httplib::Response& res,
                                           const httplib::ContentReader& reader) {
        // Drains the whole body first, so the request has been read before the handler waits.
        reader([](const char*, size_t) { return true; });
        offers.add("offer");
        // Each offer is held until the gate opens or 60 s pass, so the first offer's handler stays
        // blocked until the gate opens below.
        answer.waitFor(60s);
        res.set_content("taken", "text/plain");
    });
    ASSERT_TRUE(server.start());
    const PeerAddr peer{"127.0.0.1", server.port(), ""};
    const TransferTask task("127.0.0.1", server.port(), "peer-id", "Peer", "win");
    const auto filesOf = [&task](int count) {
        std::vector<TransferFile> files;
        for (int i = 0; i < count; ++i) {
            files.emplace_back(task.uid, "", "", "", "file " + std::to_string(i) + ".txt",
                               "text/plain", 1);
        }
        return files;
    };
    MarlquinHttpClient client;
    // The single-file offer is held at the gate past this limit and comes back -1.
    client.setTotalTimeLimit(300);
    EXPECT_EQ(client.sendTask(peer, task, filesOf(1)).status, -1) << "a small offer keeps it";

    HttpResult large;
    std::thread sender([&] { large = client.sendTask(peer, task, filesOf(1000)); });
    // Both the small offer and the large one must have reached the server before the wait.
    EXPECT_TRUE(offers.waitForCount(2));
    // Well past the client's own limit before the answer comes.
    std::this_thread::sleep_for(1s);
    answer.open();
    sender.join();
    EXPECT_EQ(large.status, 200) << large.data;
    // The extra time is given to that one request only; the stored limit is still 300.
    EXPECT_EQ(client.totalTimeLimit(), 300) << "the next request keeps the limit";
}

TEST_F(HttpClientTest, CancelEndsEveryLaterRequestUntilCleared) {
    MarlquinHttpClient client;
    // A cancel made before any request fails the next one at once, as the empty request list below
    // shows.
    client.cancel();
    const HttpResult result = client.sendStartTask(peer(), "t1");
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.data.rfind("CURL: ", 0), 0u) << result.data;
    EXPECT_TRUE(m_server.requests().empty());

    // Clearing the flag lets the same client reach the server again.
    client.clearCancel();
    EXPECT_EQ(client.sendStartTask(peer(), "t1").status, 200);
}

// A peer closes a kept-alive connection that idles; a read sent on it just
// as it closed fails before any answer. libcurl sends such a request again
// by itself only a few times in the life of a handle, and the pool's
// clients live long: every read that fails so is sent once more, on a new
// connection, with the sink or without; when that one fails too, its
// failure is the result.
TEST(HttpClientStaleConnectionTest, AReadFailedUnansweredOnAKeptConnectionIsSentOnceMore) {
    // More than libcurl's own budget of such repeats for one handle.
    constexpr int kStaleReads = 12;
    auto server = std::make_unique<TestHttpsServer>();
    // The server closes each connection soon after it goes idle, so every read in the loop below
    // finds its kept connection already closed by the peer.
    server->closeIdleConnectionsSoon();
    server->post("/file/read", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-EOF", "1");
        res.set_content("chunk bytes", "application/octet-stream");
    });
    ASSERT_TRUE(server->start());
    const PeerAddr peer{"127.0.0.1", server->port(), ""};
    std::string streamed;
    const CURLHelper2::BodyWriter sink = [&streamed](std::string_view block) {
        streamed.append(block);
        return true;
    };
    struct Case {
        const char* what;
        std::function<HttpResult(MarlquinHttpClient&)> read;
    };
    const Case cases[] = {
        {"readFile", [&](MarlquinHttpClient& c) { return c.readFile(peer, "t1", "f1", "", 0); }},
        {"readFileTo",
         [&](MarlquinHttpClient& c) { return c.readFileTo(peer, "t1", "f1", "", 0, sink); }},
    };
    // Counts closed connections across both cases, so each wait asks for one more than before.
    size_t closed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MarlquinHttpClient client;
        ASSERT_EQ(c.read(client).status, 200);
        for (int i = 0; i < kStaleReads; ++i) {
            SCOPED_TRACE(i);
            // The client keeps the connection; the peer has closed it.
            ASSERT_TRUE(server->waitForClosedConnections(++closed));
            streamed.clear();
            const HttpResult again = c.read(client);
            ASSERT_EQ(again.status, 200) << again.data;
            // readFile returns the body in data and readFileTo in the sink; the sum matches for
            // either.
            EXPECT_EQ(again.data + streamed, "chunk bytes");
        }
        // The last kept connection must be closed before the next case starts.
        ASSERT_TRUE(server->waitForClosedConnections(++closed));
    }

    MarlquinHttpClient client;
    ASSERT_EQ(client.readFile(peer, "t1", "f1", "", 0).status, 200);
    ASSERT_TRUE(server->waitForClosedConnections(++closed));
    // Destroying the server leaves nothing listening, so the read sent again on a new connection
    // cannot connect.
    server.reset();
    const HttpResult gone = client.readFile(peer, "t1", "f1", "", 0);
    EXPECT_EQ(gone.status, -1);
    EXPECT_EQ(gone.data, std::string("CURL: ") + curl_easy_strerror(CURLE_COULDNT_CONNECT))
        << "the failure of the read sent again, on a new connection";
}

// A chunk read that streams: the body of a 200 answer reaches the sink as it
// arrives and never the result; other answers keep their text in the result.
TEST(HttpClientStreamingTest, ChunkBodiesGoToTheSinkAndErrorTextsToTheResult) {
    // 3 MiB of bytes from i * 7 % 251, zero bytes included, so a lost, cut or reordered block
    // changes what is compared.
    std::string big(3 * 1024 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 7 % 251);
    }
    TestHttpsServer server;
    server.post("/file/read", [&big](const httplib::Request& req, httplib::Response& res) {
        const std::string fid = JsonValue::parse(req.body).get("fid").toString();
        if (fid == "gone") {
            res.status = 404;
            res.set_content("Invalid File.", "text/plain");
            return;
        }
        res.set_header("X-EOF", "1");
        // Any fid other than "big" or "gone" gets an empty 200 body.
        res.set_content(fid == "big" ? big : std::string(), "application/octet-stream");
    });
    ASSERT_TRUE(server.start());
    const PeerAddr peer{"127.0.0.1", server.port(), ""};

    struct Case {
        const char* fid;
        bool sinkAccepts;
        int32_t status;
        std::string sunk;
        std::string data;
    };
    const Case cases[] = {
        {"big", true, 200, big, ""},
        {"empty", true, 200, "", ""},
        {"gone", true, 404, "", "Invalid File."},
    };
    MarlquinHttpClient client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fid);
        std::string sunk;
        size_t blocks = 0;
        const HttpResult result =
            client.readFileTo(peer, "t1", c.fid, "", 0, [&](std::string_view block) {
                sunk.append(block);
                ++blocks;
                return true;
            });
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.data, c.data);
        // EXPECT_TRUE on == keeps a 3 MiB string out of the failure message; only the size is
        // printed.
        EXPECT_TRUE(sunk == c.sunk) << "sunk " << sunk.size() << " bytes";
        if (c.status == 200) {
            EXPECT_EQ(result.headers.at("X-EOF"), "1");
        }
        if (!c.sunk.empty()) {
            // More than one block shows the body was handed over as it arrived, not gathered
            // first.
            EXPECT_GT(blocks, 1u) << "the body arrives in blocks, not in one piece";
        }
    }

    // A sink that cannot take a block ends the transfer as failed.
    const HttpResult refused =
        client.readFileTo(peer, "t1", "big", "", 0, [](std::string_view) { return false; });
    // A sink that refuses a block fails the read with status -1 and a libcurl text.
    EXPECT_EQ(refused.status, -1);
    EXPECT_EQ(refused.data.rfind("CURL: ", 0), 0u) << refused.data;
}

}  // namespace

// A broken or hostile peer must not make the client keep an answer of any size
// in memory, whether the answer is the wanted one or an error text. (With a
// small limit: the real one takes seconds to send.)
TEST(HttpClientAnswerLimitTest, AnswersBeyondTheLimitFailInsteadOfFillingMemory) {
    // 64 KiB, which is the 65536 named in the expected error text.
    constexpr size_t kLimit = 64 * 1024;
    const std::string oversized(kLimit + 1, 'x');
    TestHttpsServer server;
    server.get("/", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(oversized, "application/json");
    });
    server.get("/exact", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(oversized.substr(1), "application/json");
    });
    server.post("/file/read", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content(oversized, "text/plain");
    });
    ASSERT_TRUE(server.start());
    const PeerAddr peer{"127.0.0.1", server.port(), ""};
    MarlquinHttpClient client;
    client.setMaxAnswerBytes(kLimit);

    // One byte over the limit fails, and data holds only the error text.
    const HttpResult whole = client.request(MarlquinHttpClient::Method::Get, peer, "/", "");
    EXPECT_EQ(whole.status, -1);
    EXPECT_EQ(whole.data, "CURL: the answer is larger than 65536 bytes.");
    // An answer of exactly the limit is taken whole.
    const HttpResult exact = client.request(MarlquinHttpClient::Method::Get, peer, "/exact", "");
    EXPECT_EQ(exact.status, 200);
    EXPECT_EQ(exact.data.size(), kLimit) << "the limit itself is kept";

    const HttpResult errorText =
        client.readFileTo(peer, "t1", "f1", "", 0, [](std::string_view) { return true; });
    // The 500 error text is over the limit too; the result keeps a short error text instead of the
    // answer.
    EXPECT_EQ(errorText.status, -1);
    EXPECT_LT(errorText.data.size(), 100u);
}

// A device's record is kept by every transfer from that device: GET "/" is
// read only up to a few kilobytes and each text only up to its limit, a
// record at the limits is taken whole, and a refused one leaves the record
// to fill untouched.
TEST(HttpClientAnswerLimitTest, InfoTakesOnlyARecordWithinItsLimits) {
    // Each text is exactly at its maximum, so one more byte in any of them is over the limit.
    const ServerInfo atLimits{std::string(ServerInfo::kMaxUidBytes, 'u'),
                              std::string(ServerInfo::kMaxNameBytes, 'n'),
                              std::string(ServerInfo::kMaxPwdBytes, 'p'),
                              std::string(ServerInfo::kMaxTypeBytes, 't'), 20170};
    // Appends one byte to the text that the member pointer selects and serialises the record with
    // its real password.
    const auto beyond = [&atLimits](std::string ServerInfo::*text) {
        ServerInfo record = atLimits;
        (record.*text).push_back('x');
        return record.toJson(ServerInfo::Pwd::Real).toJsonString();
    };
    JsonValue padded = atLimits.toJson(ServerInfo::Pwd::Real);
    // Padding of kMaxRecordAnswerBytes spaces pushes the whole answer over 4096 bytes even though
    // every member is within its own limit.
    padded.setString("padding", std::string(MarlquinHttpClient::kMaxRecordAnswerBytes, ' '));
    struct Case {
        const char* what;
        std::string answer;
        const char* error;  // null: taken
    };
    const Case cases[] = {
        {"every text at its limit", atLimits.toJson(ServerInfo::Pwd::Real).toJsonString(), nullptr},
        {"an id too long", beyond(&ServerInfo::uid), "The device's id is longer than 64 bytes."},
        {"a name too long", beyond(&ServerInfo::name),
         "The device's name is longer than 512 bytes."},
        {"a type too long", beyond(&ServerInfo::type),
         "The device's type is longer than 64 bytes."},
        {"a password too long", beyond(&ServerInfo::pwd),
         "The device's password is longer than 512 bytes."},
        {"a name of 2 MiB",
         std::string(R"({ "uid": "u", "name": ")") + std::string(size_t{2} << 20, 'n') + "\" }",
         "CURL: the answer is larger than 4096 bytes."},
        {"members beyond the record", padded.toJsonString(),
         "CURL: the answer is larger than 4096 bytes."},
    };
    std::string answer;
    // The handler runs on the server's thread while the loop replaces answer, so both sides take
    // this lock.
    std::mutex mutex;
    TestHttpsServer server;
    server.get("/", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex);
        res.set_content(answer, "application/json");
    });
    ASSERT_TRUE(server.start());
    MarlquinHttpClient client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(mutex);
            answer = c.answer;
        }
        // Prefilled so a refused answer visibly leaves every member unchanged.
        ServerInfo record{"before", "Before", "", "mac", 1};
        const HttpResult result = client.info(PeerAddr{"127.0.0.1", server.port(), ""}, record);
        if (c.error == nullptr) {
            EXPECT_EQ(result.status, 200) << result.data;
            // The accepted record is taken whole, password included.
            EXPECT_EQ(record, atLimits);
        } else {
            EXPECT_EQ(result.status, -1);
            EXPECT_EQ(result.data, c.error);
            EXPECT_EQ(record, (ServerInfo{"before", "Before", "", "mac", 1}));
        }
    }
}

namespace {

// A call pinned to a device's key goes to that device only: to any other
// it fails before the other hears a thing (its password included), also
// over a connection the client had opened to it unpinned, and says that
// the other presented another key. Every answer names the key it came with.
TEST(HttpClientPinTest, APinnedCallReachesOnlyTheDeviceWithThatKey) {
    // Both pins are taken from the two servers' certificates in the "sha256//" form libcurl
    // accepts for pinned public keys.
    const std::string sharedKey = publicKeyPinOfPem(readTextFile(TestHttpsServer::certPath()));
    const std::string otherKey = publicKeyPinOfPem(
        readTextFile(TestHttpsServer::certPath(TestHttpsServer::Identity::Other)));
    ASSERT_EQ(sharedKey.rfind("sha256//", 0), 0u);
    ASSERT_NE(sharedKey, otherKey);
    TestHttpsServer device;
    TestHttpsServer other(TestHttpsServer::Identity::Other);
    for (TestHttpsServer* server : {&device, &other}) {
        server->get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{}", "application/json");
        });
        ASSERT_TRUE(server->start());
    }
    const auto at = [](const TestHttpsServer& server, const std::string& pin) {
        // Every call carries the password "secret", so a pinned call that reached the wrong device
        // would show up in its request list.
        return PeerAddr{"127.0.0.1", server.port(), "secret", pin};
    };
    MarlquinHttpClient client;
    const auto get = [&client](const PeerAddr& peer) {
        return client.request(MarlquinHttpClient::Method::Get, peer, "/", "");
    };

    // An unpinned call succeeds and reports the key the device presented.
    HttpResult result = get(at(device, ""));
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.peerKey, sharedKey);
    result = get(at(device, sharedKey));
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.peerKey, sharedKey);
    EXPECT_FALSE(result.otherKey);
    // This unpinned call opens a connection to the other device; the pinned call below must not
    // use it.
    result = get(at(other, ""));
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.peerKey, otherKey);
    ASSERT_EQ(other.requests().size(), 1u);

    result = get(at(other, sharedKey));
    // Pinned to the device's key, the call to the other fails before sending, with no peerKey and
    // otherKey set.
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.data.rfind("CURL: ", 0), 0u) << result.data;
    EXPECT_EQ(result.peerKey, "");
    EXPECT_TRUE(result.otherKey);
    EXPECT_EQ(other.requests().size(), 1u) << "the other device heard nothing more";
    result = get(at(device, sharedKey));
    EXPECT_EQ(result.status, 200);
    EXPECT_FALSE(result.otherKey) << "cleared by the next request";
    // A device that is not there at all presents no key.
    result = get(PeerAddr{"127.0.0.1", unusedLocalPort(), "", sharedKey});
    EXPECT_EQ(result.status, -1);
    EXPECT_FALSE(result.otherKey);
    // The device heard the two calls above and the one after the refused call.
    EXPECT_EQ(device.requests().size(), 3u);
}

}  // namespace
