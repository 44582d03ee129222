/*
 * Tests the peer HTTPS server's frame: the X-PWD password check, which routes need a password,
 * 404s for unknown routes, empty callback slots, connection reuse, file-backed chunks, per-request
 * read buffers, the TLS minimum, where the identity comes from, port binding, restarts and
 * stop/start races. Most tests drive the fixture's server through its peer client. Others build
 * their own server from configOnPort. rawGet sends exact header lines, and PortHolder occupies a
 * port to provoke bind failures. Server failures are collected through onHttpFailed into an
 * EventLog and counted.
 */
#include "core/server/marlquinhttpserver.h"
#include "core/server/peertlsserver.h"
#include "core/util/stringutil.h"
#include "tests/core/server/peerserverfixture.h"
#include "tests/core/server/tlsprobe.h"
#include "tests/support/finisheswithin.h"
#include "tests/support/localport.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A request with exactly these header lines, which the peer client cannot
// send (it always sends "X-PWD" in its own spelling).
HttpResult rawGet(int port, const std::vector<std::string>& headerLines) {
    // The result of setUrl is not checked; a bad setup shows up as a wrong status in the test.
    CURLHelper2 curl;
    curl.setUrl(stringFormat("https://127.0.0.1:%d/", port), headerLines);
    HttpResult result;
    result.data = curl.response();
    result.status = curl.status();
    return result;
}

// A listening socket on 127.0.0.1 that holds a port.
class PortHolder {
public:
    // Exclusive binds plainly; ReusePort first sets both address- and port-reuse options, as a
    // second server process would.
    enum class Sharing { Exclusive, ReusePort };

    // Binds loopback with port zero so the kernel picks a free port, then reads that port back; on
    // any failure m_port stays 0, which the tests reject with ASSERT_GT.
    explicit PortHolder(Sharing sharing) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        if (sharing == Sharing::ReusePort) {
            // What a second copy of a server with the network library's
            // default socket options would do.
            ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(m_fd, 4) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
            m_port = ntohs(addr.sin_port);
        }
    }
    ~PortHolder() { release(); }
    // Setting the descriptor to -1 makes a second call, including the destructor's, do nothing, so
    // a test can free the port early.
    void release() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A port of 0 lets the kernel choose, while nullopt makes the server use the port in its own
// record, as the restart test shows.
MarlquinHttpServer::Config configOnPort(std::optional<int32_t> port) {
    MarlquinHttpServer::Config config;
    config.bindAddress = "127.0.0.1";
    config.port = port;
    config.identity = fixtureIdentity();
    return config;
}

using ServerFrameTest = PeerServerTest;

// The whole value of the first X-PWD header must equal the password exactly and case-sensitively,
// while the header name itself matches in any case; with no password set, any value or none is
// accepted.
TEST_F(ServerFrameTest, PasswordIsCheckedByDigestOfTheWholeHeaderValue) {
    struct Case {
        const char* name;
        std::string ownPwd;
        std::vector<std::string> headerLines;
        int status;
    };
    const Case cases[] = {
        {"no own password, no header", "", {}, 200},
        {"no own password, any value", "", {"X-PWD: whatever"}, 200},
        {"exact", "Pass word", {"X-PWD: Pass word"}, 200},
        {"header name in lower case", "Pass word", {"x-pwd: Pass word"}, 200},
        {"first of two headers", "Pass word", {"X-PWD: Pass word", "X-PWD: other"}, 200},
        {"other case", "Pass word", {"X-PWD: pass word"}, 401},
        {"missing header", "Pass word", {}, 401},
        {"empty header", "Pass word", {"X-PWD:"}, 401},
        {"prefix of the password", "Pass word", {"X-PWD: Pass"}, 401},
        {"password plus more", "Pass word", {"X-PWD: Pass words"}, 401},
        {"right one second", "Pass word", {"X-PWD: other", "X-PWD: Pass word"}, 401},
    };
    startServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The password changes between requests on a running server, so each request is checked
        // against the record as it is now.
        setOwnPassword(c.ownPwd);
        const HttpResult result = rawGet(m_server->listeningPort(), c.headerLines);
        EXPECT_EQ(result.status, c.status);
        if (c.status == 401) {
            EXPECT_EQ(result.data, "Invalid password.");
            continue;
        }
        // The record carries the real password, only to a client that knew it.
        const ServerInfo answered = ServerInfo::fromJson(JsonValue::parse(result.data));
        EXPECT_EQ(answered, ServerInfo::me());
        EXPECT_EQ(result.data.find("\"pwd\"") != std::string::npos, !c.ownPwd.empty());
    }
}

TEST_F(ServerFrameTest, AnUnreadableDeviceRecordRefusesInsteadOfLettingEveryoneIn) {
    startServer();
    setOwnPassword("secret");
    // The device file is there but cannot be read; the record read before
    // keeps the password in force.
    const std::string file = m_dataDir.dataDir() + "/server";
    // A directory in place of the device file makes the file unreadable; the server must keep the
    // password it read before, not fall back to letting everyone in.
    std::filesystem::rename(file, file + ".away");
    std::filesystem::create_directory(file);
    EXPECT_EQ(rawGet(m_server->listeningPort(), {"X-PWD: wrong"}).status, 401);
    EXPECT_EQ(rawGet(m_server->listeningPort(), {"X-PWD: secret"}).status, 200);
    EXPECT_TRUE(std::filesystem::is_directory(file)) << "the unreadable file is left alone";
}

TEST_F(ServerFrameTest, OnlyTheThumbnailRoutesGoWithoutPassword) {
    setOwnPassword("secret");
    const SentTask sent = storeSentTask({"a.png"});
    const ShareFile share = storeShare("b.png", false);
    startServer();
    const std::string tidBody = R"({ "tid": ")" + sent.task.uid + R"(" })";
    const std::pair<MarlquinHttpClient::Method, std::string> checked[] = {
        {MarlquinHttpClient::Method::Get, "/"},
        {MarlquinHttpClient::Method::Post, "/file/read"},
        {MarlquinHttpClient::Method::Post, "/task/recv"},
        {MarlquinHttpClient::Method::Post, "/task/recv/notif"},
        {MarlquinHttpClient::Method::Post, "/task/recv/progress"},
        {MarlquinHttpClient::Method::Post, "/task/recv/start"},
        {MarlquinHttpClient::Method::Post, "/task/recv/stop"},
        {MarlquinHttpClient::Method::Post, "/share/files"},
        {MarlquinHttpClient::Method::Post, "/share/req"},
    };
    for (const auto& [method, path] : checked) {
        SCOPED_TRACE(path);
        // peer("wrong") supplies a wrong password, and every checked route must refuse it with the
        // same plain-text body before any callback runs.
        const HttpResult result = client().request(method, peer("wrong"), path, tidBody);
        EXPECT_EQ(result.status, 401);
        EXPECT_EQ(result.data, "Invalid password.");
        EXPECT_EQ(headerOf(result, "Content-Type"), "text/plain");
    }
    EXPECT_TRUE(callNames().empty()) << "a refused request reached a callback";

    // The thumbnails are served with the content type given in the mime query, even with the wrong
    // password.
    const std::string thumbs[] = {
        "/file/thumb/" + sent.task.uid + "/" + sent.files[0].uid + "?mime=image/png",
        "/share/thumb/" + share.uid + "?mime=image/png",
    };
    for (const std::string& path : thumbs) {
        SCOPED_TRACE(path);
        const HttpResult result =
            client().request(MarlquinHttpClient::Method::Get, peer("wrong"), path, "");
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(headerOf(result, "Content-Type"), "image/png");
    }
}

// A wrong method, a missing or extra path segment, and a trailing slash all miss the route table.
TEST_F(ServerFrameTest, UnknownPathsAndMethodsGetTheLibrary404) {
    startServer();
    const std::pair<MarlquinHttpClient::Method, const char*> requests[] = {
        {MarlquinHttpClient::Method::Post, "/"},
        {MarlquinHttpClient::Method::Get, "/file/read"},
        {MarlquinHttpClient::Method::Get, "/task/recv"},
        {MarlquinHttpClient::Method::Post, "/file/thumb/a/b"},
        {MarlquinHttpClient::Method::Get, "/file/thumb/a"},
        {MarlquinHttpClient::Method::Get, "/file/thumb/a/b/c"},
        {MarlquinHttpClient::Method::Get, "/share/thumb/a/b"},
        {MarlquinHttpClient::Method::Post, "/task/recv/other"},
        {MarlquinHttpClient::Method::Post, "/share/files/"},
        {MarlquinHttpClient::Method::Get, "/nothing"},
    };
    for (const auto& [method, path] : requests) {
        SCOPED_TRACE(path);
        EXPECT_EQ(client().request(method, peer(), path, "{}").status, 404);
    }
    EXPECT_TRUE(callNames().empty());
}

// With onStartTask cleared, the start request gets 500 with an EXCEPTION_WHAT header, and the stop
// request afterwards shows the server is still running.
TEST_F(ServerFrameTest, AnEmptySlotAnswers500AndTheServerGoesOn) {
    const SentTask sent = storeSentTask({"a.txt"});
    m_server->onStartTask = nullptr;
    startServer();
    const HttpResult result = client().sendStartTask(peer(), sent.task.uid);
    EXPECT_EQ(result.status, 500);
    EXPECT_EQ(result.headers.count("EXCEPTION_WHAT"), 1u);
    EXPECT_EQ(client().sendStopTask(peer(), sent.task.uid).status, 200);
}

// CURLINFO_NUM_CONNECTS counts the new connections made by the last transfer on this handle, so it
// must be 1 for the first of the 31 chunks and 0 for each later one.
TEST_F(ServerFrameTest, ChunkRequestsReuseOneConnection) {
    const SentTask sent = storeSentTask({"a.txt"});
    m_server->onReadFile = [](const std::string&, const TransferFile&, const std::string&,
                              int64_t offset, char* buffer, int32_t) {
        buffer[0] = 'x';
        // Each call returns one byte, and a flag is set only once the offset reaches 30, the last
        // request in the loop.
        return MarlquinHttpServer::OnReadFileResult{false, false, offset >= 30, 1, "", nullptr};
    };
    startServer();
    for (int64_t offset = 0; offset <= 30; ++offset) {
        const HttpResult result =
            client().readFile(peer(), sent.task.uid, sent.files[0].uid, "", offset);
        ASSERT_EQ(result.status, 200);
        long newConnections = -1;
        curl_easy_getinfo(client().handle(), CURLINFO_NUM_CONNECTS, &newConnections);
        EXPECT_EQ(newConnections, offset == 0 ? 1 : 0) << "chunk at offset " << offset;
    }
}

// The callback hands back a FileChunk for the file's descriptor instead of copying into the
// buffer; the first response must carry all 700 KiB and an X-EOF header.
TEST_F(ServerFrameTest, AnOpenChunkIsSentWholeOrBrokenOffWhenTheFileShrinks) {
    const SentTask sent = storeSentTask({"a.txt"});
    TempDir dir;
    const std::string path = dir.file("chunk.bin");
    // Past the size of one piece the server reads at a time.
    const std::string content(700 * 1024, 'c');
    writeTextFile(path, content);
    std::atomic<bool> shrink{false};
    m_server->onReadFile = [&](const std::string&, const TransferFile&, const std::string&, int64_t,
                               char*, int32_t) {
        MarlquinHttpServer::OnReadFileResult result;
        result.size = static_cast<int32_t>(content.size());
        result.eof = true;
        result.chunk =
            std::make_shared<FileChunk>(::open(path.c_str(), O_RDONLY | O_CLOEXEC), 0, result.size);
        if (shrink) {
            // The file is cut to 1000 bytes after the chunk has been described with the full size
            // but before the server sends it; the response must then not come back as a complete
            // 200.
            EXPECT_EQ(::truncate(path.c_str(), 1000), 0);
        }
        return result;
    };
    startServer();
    const HttpResult whole = client().readFile(peer(), sent.task.uid, sent.files[0].uid, "", 0);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.headers.count("X-EOF"), 1u);
    EXPECT_TRUE(whole.data == content) << whole.data.size() << " bytes";

    shrink = true;
    const HttpResult cut = client().readFile(peer(), sent.task.uid, sent.files[0].uid, "", 0);
    EXPECT_NE(cut.status, 200) << cut.data.size() << " bytes";
    // The server goes on serving.
    EXPECT_EQ(client().sendStopTask(peer(), sent.task.uid).status, 200);
}

// Two reads run at once on separate connections, and each must come back with its own file's text.
TEST_F(ServerFrameTest, ParallelReadsEachAnswerTheirOwnChunk) {
    const SentTask sent = storeSentTask({"first.txt", "second.txt"});
    std::mutex mutex;
    std::condition_variable bothInside;
    int inside = 0;
    // Two distinct pointers here show that each request was given its own buffer.
    std::set<const char*> buffers;
    m_server->onReadFile = [&](const std::string&, const TransferFile& file, const std::string&,
                               int64_t, char* buffer, int32_t size) {
        const std::string content = "content of " + file.file_name;
        std::copy(content.begin(), content.end(), buffer);
        {
            // Both requests are inside at once before either answers, so a
            // shared buffer would hand one of them the other's bytes.
            std::unique_lock lock(mutex);
            ++inside;
            buffers.insert(buffer);
            bothInside.notify_all();
            // The wait is bounded at 20 s, so a server that runs the callbacks one at a time makes
            // the first wait time out and the test fail instead of hanging.
            bothInside.wait_for(lock, 20s, [&] { return inside >= 2; });
        }
        // The server must offer a buffer of exactly kChunkSize bytes.
        EXPECT_EQ(size, MarlquinHttpServer::kChunkSize);
        return MarlquinHttpServer::OnReadFileResult{
            false, false, true, static_cast<int32_t>(content.size()), "", nullptr};
    };
    startServer();
    HttpResult results[2];
    std::thread readers[2];
    for (int i = 0; i < 2; ++i) {
        // Each thread has its own client, so the two reads arrive on separate connections.
        readers[i] = std::thread([&, i] {
            MarlquinHttpClient own;
            results[i] = own.readFile(peer(), sent.task.uid, sent.files[i].uid, "", 0);
        });
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(results[0].data, "content of first.txt");
    EXPECT_EQ(results[1].data, "content of second.txt");
    // The answers reached this thread through sockets, which order nothing
    // for the race detector: the workers' writes are read under their lock.
    std::lock_guard lock(mutex);
    EXPECT_EQ(buffers.size(), 2u);
}

TEST_F(ServerFrameTest, RefusesClientsBelowTls12AndServesOthersAfterwards) {
    startServer();
    const int port = m_server->listeningPort();
    // Minimum and maximum are both set to the old version, so the probe can offer nothing newer,
    // and the handshake must fail.
    for (const int old : {TLS1_VERSION, TLS1_1_VERSION}) {
        const TlsProbe probe = probeTls(port, old, old);
        EXPECT_FALSE(probe.connected) << "protocol " << std::hex << old;
    }
    const TlsProbe current = probeTls(port, TLS1_2_VERSION, TLS1_2_VERSION);
    EXPECT_TRUE(current.connected) << current.error;
    ServerInfo info;
    // After the refused handshakes, the server still answers an ordinary request.
    EXPECT_EQ(client().info(peer(), info).status, 200);
}

TEST(PeerTlsServer, ContextAllowsNothingBelowTls12) {
    // OpenSSL 3 refuses TLS 1.1 at its default security level anyway, so the
    // handshake test alone would pass without the server's own minimum.
    const MarlquinHttpServer owner;
    // The context is built from the fixture identity, with a default-constructed server as its
    // owner.
    const PeerTlsServer server(fixtureIdentity(), owner);
    ASSERT_TRUE(server.isValid());
    EXPECT_EQ(SSL_CTX_get_min_proto_version(server.sslContext()), TLS1_2_VERSION);
}

// With an empty injected identity, the server loads tls_cert.pem and tls_key.pem from the data
// directory; X509_cmp returning 0 means the probe saw that very certificate.
TEST_F(ServerFrameTest, WithoutAnInjectedIdentityServesTheOneInTheDataDirectory) {
    const TlsIdentity fixture = fixtureIdentity();
    writeTextFile(m_dataDir.dataDir() + "/tls_cert.pem", fixture.certificatePem);
    writeTextFile(m_dataDir.dataDir() + "/tls_key.pem", fixture.privateKeyPem);
    MarlquinHttpServer::Config config = configOnPort(0);
    config.identity = TlsIdentity{};
    MarlquinHttpServer server(config);
    server.start();
    ASSERT_TRUE(server.waitUntilListening(20s));
    const TlsProbe probe = probeTls(server.listeningPort(), TLS1_2_VERSION, 0);
    ASSERT_TRUE(probe.connected) << probe.error;
    EXPECT_EQ(X509_cmp(TlsIdentity{probe.peerCertificatePem, ""}.certificate().get(),
                       fixture.certificate().get()),
              0);
}

TEST_F(ServerFrameTest, AnUnusableIdentityFailsEveryStart) {
    MarlquinHttpServer::Config config = configOnPort(0);
    config.identity = TlsIdentity{"not a certificate", "not a key"};
    MarlquinHttpServer server(config);
    EventLog failures;
    server.onHttpFailed = [&](const std::string& message) { failures.add(message); };
    // Each start is a fresh attempt and must add exactly one more failure report, so a failed
    // start does not leave a state that changes the next one.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        server.start();
        EXPECT_FALSE(server.waitUntilListening(20s));
        ASSERT_TRUE(failures.waitForCount(static_cast<size_t>(attempt)));
    }
    // The second report carries ENOKEY as its return code.
    EXPECT_EQ(failures.events()[1], stringFormat("Server start failed, return %d", ENOKEY));
}

TEST_F(ServerFrameTest, ListensOnTheOwnRecordsPortAndRestartsThere) {
    ServerInfo me = ServerInfo::me();
    // The own record is saved with a free port, and the config leaves the port unset, so the
    // server must take it from the record.
    me.port = unusedLocalPort();
    ASSERT_TRUE(ServerInfo::saveMe(me));
    MarlquinHttpServer server(configOnPort(std::nullopt));
    EventLog failures;
    server.onHttpFailed = [&](const std::string& message) { failures.add(message); };
    const PeerAddr own{"127.0.0.1", me.port, ""};
    ServerInfo info;

    server.start();
    ASSERT_TRUE(server.waitUntilListening(20s));
    EXPECT_EQ(server.listeningPort(), me.port);
    EXPECT_EQ(client().info(own, info).status, 200);
    // The old listener must be closed and joined before the new one binds the
    // same port, or the new one would fail with "address in use".
    for (int restart = 0; restart < 3; ++restart) {
        server.start();
        ASSERT_TRUE(server.waitUntilListening(20s));
        EXPECT_EQ(client().info(own, info).status, 200);
    }
    server.stop();
    EXPECT_EQ(failures.count(), 0u);
}

TEST_F(ServerFrameTest, APortHeldElsewhereFailsWithAddressInUseUntilItIsFree) {
    // The bind must fail whether the port is held exclusively or through the reuse options.
    for (const auto sharing : {PortHolder::Sharing::Exclusive, PortHolder::Sharing::ReusePort}) {
        PortHolder holder(sharing);
        ASSERT_GT(holder.port(), 0);
        MarlquinHttpServer server(configOnPort(holder.port()));
        EventLog failures;
        server.onHttpFailed = [&](const std::string& message) { failures.add(message); };

        server.start();
        EXPECT_FALSE(server.waitUntilListening(20s));
        ASSERT_TRUE(failures.waitForCount(1));
        EXPECT_EQ(failures.events()[0], "Server start failed, return 98");
        // Confirms that the 98 in the expected message is EADDRINUSE on this platform.
        EXPECT_EQ(EADDRINUSE, 98);

        // After the port is freed, the next start on the same server must succeed; the failure
        // count stays at the single earlier report.
        holder.release();
        server.start();
        ASSERT_TRUE(server.waitUntilListening(20s));
        ServerInfo info;
        MarlquinHttpClient own;
        // port() still returns the old number after release(), because release() only closes the
        // descriptor.
        EXPECT_EQ(own.info(PeerAddr{"127.0.0.1", holder.port(), ""}, info).status, 200);
        EXPECT_EQ(failures.count(), 1u);
    }
}

TEST_F(ServerFrameTest, StopIsSafeWithoutStartTwiceAndRightAfterStart) {
    // Shared with the timed calls, which outlive the test if they hang.
    auto server = std::make_shared<MarlquinHttpServer>(configOnPort(0));
    auto failures = std::make_shared<EventLog>();
    server->onHttpFailed = [failures](const std::string& message) { failures->add(message); };
    // finishesWithin is false if the calls do not end in time; capturing the shared pointers keeps
    // the server and log alive even if a call is left hanging.
    ASSERT_TRUE(finishesWithin(20s, [server] {
        server->stop();
        server->stop();
    }));
    // Some of these stops land before the thread has bound the port, some
    // just after it bound but before its accept loop runs: none may wait for
    // an accept loop that nobody ends.
    ASSERT_TRUE(finishesWithin(60s, [server] {
        // Odd iterations wait until the server is listening before stopping it, and even ones stop
        // it at once, so the stops land at different points in startup.
        for (int i = 0; i < 50; ++i) {
            server->start();
            if (i % 2 == 1) {
                server->waitUntilListening(20s);
            }
            server->stop();
        }
    }));
    // After the last stop, the server neither listens nor reports a port.
    EXPECT_FALSE(server->waitUntilListening(0ms));
    EXPECT_EQ(server->listeningPort(), 0);

    server->start();
    ASSERT_TRUE(server->waitUntilListening(20s));
    ServerInfo info;
    MarlquinHttpClient own;
    EXPECT_EQ(own.info(PeerAddr{"127.0.0.1", server->listeningPort(), ""}, info).status, 200);
    EXPECT_TRUE(finishesWithin(20s, [server] {
        server->stop();
        server->stop();
    }));
    // Stopping a start that was still in progress must not be reported as a failure.
    EXPECT_EQ(failures->count(), 0u) << "a stopped start reported a failure";
}

}  // namespace
