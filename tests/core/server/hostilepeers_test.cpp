#include "core/server/peerlimits.h"
#include "platform/uuid.h"
#include "tests/core/server/peerserverfixture.h"
#include "tests/core/server/rawtlsclient.h"
#include "tests/core/server/stubbornpeers.h"
#include "tests/support/finisheswithin.h"
#include "tests/support/gate.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Peers without the password that try to take the device's memory, threads
// or connections: each is cut off early, and other peers go on being served.
namespace {

using namespace std::chrono_literals;

constexpr const char* kPassword = "secret";
// Far more than any limit lets through, so a server that keeps reading
// takes all of it.
constexpr size_t kFloodBytes = 128 * 1024 * 1024;

// The status of the answer the server sends on `client`; -1 when none came.
int readStatus(RawTlsClient& client) {
    std::string text;
    char buffer[512];
    while (text.find("\r\n") == std::string::npos) {
        const int got = client.read(buffer, sizeof buffer);
        if (got <= 0) {
            return -1;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    const std::string prefix = "HTTP/1.1 ";
    if (text.compare(0, prefix.size(), prefix) != 0 || text.size() < prefix.size() + 3) {
        return -1;
    }
    return std::stoi(text.substr(prefix.size(), 3));
}

std::unique_ptr<RawTlsClient> connected(int port, const std::string& from = "") {
    auto client = std::make_unique<RawTlsClient>(RawTlsClient::Options{TLS1_2_VERSION, 0, 0, from});
    if (!client->connect(port) || !client->handshake()) {
        return nullptr;
    }
    return client;
}

// Whether a GET "/" with `pwd` from 127.0.0.1 is answered 200 within `limit`.
bool servedWithin(std::chrono::milliseconds limit, int port, const std::string& pwd) {
    auto status = std::make_shared<std::atomic<int>>(0);
    const bool finished = finishesWithin(limit, [status, port, pwd] {
        MarlquinHttpClient own;
        ServerInfo info;
        *status = own.info(PeerAddr{"127.0.0.1", port, pwd}, info).status;
    });
    return finished && *status == 200;
}

using HostilePeersTest = PeerServerTest;

TEST_F(HostilePeersTest, FloodsAreCutOffLongBeforeTheyCouldFillMemory) {
    setOwnPassword(kPassword);
    startServer();
    const std::string bytes(16 * 1024, 'x');
    const std::string chunk = "4000\r\n" + bytes + "\r\n";
    struct Case {
        const char* name;
        std::string head;
        std::string filler;
    };
    const Case cases[] = {
        {"chunked body to a path without a route",
         "POST /nothing HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n", chunk},
        {"chunked body with a method no route has",
         "PUT /task/recv HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n", chunk},
        {"body to a route, without its password",
         "POST /task/recv HTTP/1.1\r\nHost: a\r\nContent-Length: 16000000\r\n\r\n", bytes},
        {"body declared larger than any may be",
         "POST /task/recv HTTP/1.1\r\nHost: a\r\nX-PWD: secret\r\nContent-Length: "
         "4000000000\r\n\r\n",
         bytes},
        {"endless header lines", "GET / HTTP/1.1\r\nHost: a\r\n",
         "X-Filler: " + std::string(1000, 'a') + "\r\n"},
        {"one endless header line", "GET / HTTP/1.1\r\nX-Filler: ", std::string(16 * 1024, 'a')},
        {"endless request line", "GET /", std::string(16 * 1024, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto flood = connected(m_server->listeningPort());
        ASSERT_TRUE(flood);
        size_t sent = 0;
        bool writing = flood->write(c.head);
        while (writing && sent < kFloodBytes) {
            writing = flood->write(c.filler);
            sent += writing ? c.filler.size() : 0;
        }
        EXPECT_LT(sent, kFloodBytes / 4) << "the server kept reading";
    }
    EXPECT_TRUE(servedWithin(20s, m_server->listeningPort(), kPassword));
    EXPECT_TRUE(callNames().empty());
}

// An answer as the server sent it; status -1 when none came.
struct Answer {
    int status = -1;
    std::string body;
    // The server ended the connection after it.
    bool closed = false;
};

// The answer the server sends on `client`, read to the end of the connection
// (within the client's own 20 s limit).
Answer readAnswer(RawTlsClient& client) {
    std::string text;
    char buffer[4096];
    int got = 0;
    while ((got = client.read(buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
    }
    Answer answer;
    answer.closed = got == 0 || client.error() != "no OpenSSL error";
    const size_t bodyStart = text.find("\r\n\r\n");
    if (text.starts_with("HTTP/1.1 ") && bodyStart != std::string::npos) {
        answer.status = std::stoi(text.substr(9, 3));
        answer.body = text.substr(bodyStart + 4);
    }
    return answer;
}

// Sends `start` on a connection of its own, then, when `dribbles`, a byte
// every 50 ms until the server answers; the answer.
Answer answerTo(int port, const std::string& start, bool dribbles) {
    // TLS 1.2 sends nothing after the handshake: the first bytes to read are
    // the answer's.
    RawTlsClient client(RawTlsClient::Options{TLS1_2_VERSION, TLS1_2_VERSION});
    if (!client.connect(port) || !client.handshake() || !client.write(start)) {
        return {};
    }
    pollfd answer{client.socket(), POLLIN, 0};
    while (dribbles && ::poll(&answer, 1, 50) == 0 && client.write("a")) {
    }
    return readAnswer(client);
}

TEST_F(HostilePeersTest, RequestsRefusedOnTheirHeadersAreAnsweredBeforeTheirBody) {
    setOwnPassword(kPassword);
    startServer();
    std::string manyLines = "GET / HTTP/1.1\r\nHost: a\r\nX-PWD: secret\r\n";
    for (size_t i = 0; i < peerlimits::kMaxHeaderCount; ++i) {
        manyLines += "X-Line-" + std::to_string(i) + ": v\r\n";
    }
    manyLines += "\r\n";
    struct Case {
        const char* name;
        std::string head;
        int status;
        std::string text;
    };
    // Every body is declared and never sent: only an answer that does not
    // wait for it arrives.
    const Case cases[] = {
        {"path without a route", "POST /nothing HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\n",
         404, ""},
        {"method without a route", "DELETE / HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\n",
         404, ""},
        {"no password", "POST /task/recv HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\n", 401,
         "Invalid password."},
        {"wrong password",
         "POST /share/req HTTP/1.1\r\nHost: a\r\nX-PWD: guess\r\nContent-Length: 100\r\n\r\n", 401,
         "Invalid password."},
        {"declared body too large",
         "POST /task/recv HTTP/1.1\r\nHost: a\r\nX-PWD: secret\r\nContent-Length: 20000000\r\n\r\n",
         413, "Request too large."},
        {"too many header lines", manyLines, 431, "Too many header lines."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto client = connected(m_server->listeningPort());
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->write(c.head));
        const Answer answer = readAnswer(*client);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.text);
        EXPECT_TRUE(answer.closed);
    }
    EXPECT_TRUE(callNames().empty());
}

constexpr std::chrono::milliseconds kSlowPeerDeadline = 5s;

TEST_F(HostilePeersTest, SlowPeersLoseTheirConnectionAtTheDeadline) {
    useServerConfig([](MarlquinHttpServer::Config& config) {
        // Long enough for any well-behaved client to send its request, however
        // busy the machine.
        config.limits.headerDeadline = kSlowPeerDeadline;
        config.limits.bodyDeadline = kSlowPeerDeadline;
    });
    startServer();
    struct Case {
        const char* name;
        bool handshake;
        std::string start;
    };
    const Case cases[] = {
        // The header of a 16 KiB handshake record, whose body never ends.
        {"handshake", false, std::string("\x16\x03\x01\x40\x00", 5)},
        {"headers", true, "GET / HTTP/1.1\r\nHost: a\r\nX-Slow: "},
        {"body", true, "POST /task/recv HTTP/1.1\r\nHost: a\r\nContent-Length: 100000\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawTlsClient slow;
        ASSERT_TRUE(slow.connect(m_server->listeningPort()));
        ASSERT_TRUE(!c.handshake || slow.handshake());
        const auto send = [&](std::string_view bytes) {
            return c.handshake ? slow.write(bytes) : slow.sendPlain(bytes);
        };
        ASSERT_TRUE(send(c.start));
        // A byte every 50 ms: no wait for a single read ever runs out.
        const auto giveUp = std::chrono::steady_clock::now() + kSlowPeerDeadline + 60s;
        bool cutOff = false;
        while (!cutOff && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(50ms);
            cutOff = !send("a");
        }
        EXPECT_TRUE(cutOff) << "the connection outlived its deadline";
    }
    EXPECT_TRUE(servedWithin(60s, m_server->listeningPort(), ""));
}

TEST_F(HostilePeersTest, AHostHoldingManyConnectionsLeavesOthersServed) {
    constexpr size_t kLimit = 16;
    useServerConfig([](MarlquinHttpServer::Config& config) {
        config.limits.headerDeadline = 120s;
        config.limits.maxConnectionsPerAddress = kLimit;
    });
    startServer();
    constexpr size_t kSlow = 100;
    StubbornPeers slow(StubbornPeers::Kind::DribblesRequest, m_server->listeningPort(),
                       "GET / HTTP/1.1\r\nHost: a\r\nX-Slow: ", kSlow, "127.0.0.2");
    // Every one of them holds its connection or was turned away.
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (slow.holding() + slow.finished() < kSlow && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(slow.holding() + slow.finished(), kSlow);
    EXPECT_GT(slow.holding(), 0u);
    EXPECT_LE(slow.holding(), kLimit);
    // Answered while they hold on; the bound is loose for loaded machines.
    EXPECT_TRUE(servedWithin(20s, m_server->listeningPort(), ""));
    m_server->stop();
}

// The start of a request whose headers never end.
constexpr const char* kEndlessHeaders = "GET / HTTP/1.1\r\nHost: a\r\nX-Slow: ";

// Settings of a server with these connection limits, whose requests may take
// minutes to arrive.
std::function<void(MarlquinHttpServer::Config&)> connectionLimits(size_t perAddress, size_t inAll) {
    return [=](MarlquinHttpServer::Config& config) {
        config.limits.headerDeadline = 120s;
        config.limits.maxConnectionsPerAddress = perAddress;
        config.limits.maxConnections = inAll;
    };
}

TEST_F(HostilePeersTest, ConnectionsAreBoundedInAllToo) {
    useServerConfig(connectionLimits(4, 6));
    startServer();
    const std::string start = kEndlessHeaders;
    const int port = m_server->listeningPort();
    StubbornPeers first(StubbornPeers::Kind::DribblesRequest, port, start, 5, "127.0.0.2");
    StubbornPeers second(StubbornPeers::Kind::DribblesRequest, port, start, 5, "127.0.0.3");
    // Every place taken, and the peers beyond them refused or cut off.
    const auto settled = [&] {
        return first.holding() + first.finished() == 5 &&
               second.holding() + second.finished() == 5 &&
               first.finished() + second.finished() == 4;
    };
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (!settled() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(settled());
    EXPECT_LE(first.holding(), 4u);
    EXPECT_LE(second.holding(), 4u);
    EXPECT_EQ(first.holding() + second.holding(), 6u);
    m_server->stop();
}

TEST_F(HostilePeersTest, BodiesOfManyTokensAreRefusedBeforeTheyAreParsed) {
    startServer();
    // `count` tokens: an array of empty arrays, cheap to send and dear to parse.
    auto nested = [](size_t count) {
        std::string body = "[";
        for (size_t i = 1; i < count; ++i) {
            body += i == 1 ? "[]" : ",[]";
        }
        return body + "]";
    };
    struct Case {
        const char* path;
        size_t tokens;
        int status;
    };
    const Case cases[] = {
        // Not an object: read as an empty one, so no such file.
        {"/task/recv/progress", peerlimits::kMaxSmallBodyTokens, 404},
        {"/task/recv/progress", peerlimits::kMaxSmallBodyTokens + 1, 413},
        {"/task/recv", peerlimits::kMaxLargeBodyTokens + 1, 413},
        {"/share/req", peerlimits::kMaxLargeBodyTokens + 1, 413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.tokens));
        const HttpResult result =
            client().request(MarlquinHttpClient::Method::Post, peer(), c.path, nested(c.tokens));
        EXPECT_EQ(result.status, c.status);
        if (c.status == 413) {
            EXPECT_EQ(result.data, "Request too large.");
        }
    }
    EXPECT_TRUE(callNames().empty());
}

// An offer to this device well above a small body, all of whose files are
// fine; each a task of its own.
std::string largeOffer() {
    TransferTask task("", 20170, platform::newUuid(), "Sender", "win");
    task.local_uid = ServerInfo::me().uid;
    std::vector<TransferFile> files;
    for (int i = 0; i < 400; ++i) {
        files.emplace_back(task.uid, "", "", "", "file " + std::to_string(i) + ".txt", "text/plain",
                           1);
    }
    return task.toJson(files).toJsonString();
}

// Every offer the server takes is held in its callback, recorded in `calls`,
// until `release` opens.
void holdOffersUntil(MarlquinHttpServer& server, EventLog& calls, Gate& release) {
    server.onRecvTask = [&calls, &release](const TransferTask&, const std::vector<TransferFile>&) {
        calls.add("onRecvTask");
        release.wait();
        return MarlquinHttpServer::OnRecvTaskResult{};
    };
}

TEST_F(HostilePeersTest, OnlyAFewLargeBodiesAreTakenAtOnce) {
    Gate release;
    holdOffersUntil(*m_server, calls, release);
    startServer();
    const std::string body = largeOffer();
    ASSERT_GT(body.size(), peerlimits::kMaxSmallBodyBytes);

    // Twice as many as may be taken at once, each held in the callback once in.
    constexpr size_t kOffers = 2 * peerlimits::kMaxLargeBodiesAtOnce;
    EventLog answers;
    std::vector<std::thread> senders;
    for (size_t i = 0; i < kOffers; ++i) {
        senders.emplace_back([&] {
            MarlquinHttpClient own;
            answers.add(std::to_string(
                own.request(MarlquinHttpClient::Method::Post, peer(), "/task/recv", body).status));
        });
    }
    // Those beyond the limit are answered at once, while the others are held.
    ASSERT_TRUE(answers.waitForCount(kOffers - peerlimits::kMaxLargeBodiesAtOnce));
    EXPECT_EQ(answers.events(),
              std::vector<std::string>(kOffers - peerlimits::kMaxLargeBodiesAtOnce, "503"));
    // Small requests go on meanwhile.
    EXPECT_EQ(client().sendStartTask(peer(), platform::newUuid()).status, 500);
    release.open();
    for (std::thread& sender : senders) {
        sender.join();
    }
    const std::vector<std::string> all = answers.events();
    EXPECT_EQ(std::count(all.begin(), all.end(), "200"),
              static_cast<long>(peerlimits::kMaxLargeBodiesAtOnce));
}

// Whether `peers` come to hold exactly `count` connections (while the
// server cuts some of them off).
bool comeToHold(const StubbornPeers& peers, size_t count) {
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (peers.holding() != count && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(20ms);
    }
    return peers.holding() == count;
}

TEST_F(HostilePeersTest, WhenPlacesRunShortTheAddressHoldingMostGivesOneUp) {
    useServerConfig(connectionLimits(4, 4));
    startServer();
    const int port = m_server->listeningPort();
    StubbornPeers flood(StubbornPeers::Kind::DribblesRequest, port, kEndlessHeaders, 4,
                        "127.0.0.2");
    ASSERT_TRUE(flood.waitUntil(4, 4));
    // Every place is taken by one address: another one is answered all the same.
    const auto client = connected(port, "127.0.0.3");
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->write("GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(readStatus(*client), 200);
    EXPECT_TRUE(comeToHold(flood, 3)) << "the flood kept every place";
    m_server->stop();
}

TEST_F(HostilePeersTest, ALargeBodyThatFallsBehindItsPaceGivesItsPlaceUp) {
    useServerConfig([](MarlquinHttpServer::Config& config) {
        config.limits.bodyDeadline = 120s;
        // Time enough for the well-behaved offer below to begin its body
        // on a busy machine; the pace then allows it a second per 1,000 bytes.
        config.limits.largeBodyGrace = 1s;
        config.limits.minLargeBodyBytesPerSecond = 1000;
    });
    startServer();
    // A byte every 50 ms, far behind 1,000 a second.
    StubbornPeers dribbler(StubbornPeers::Kind::DribblesRequest, m_server->listeningPort(),
                           "POST /task/recv HTTP/1.1\r\nHost: a\r\nContent-Length: 1000000\r\n\r\n",
                           1, "127.0.0.2");
    ASSERT_TRUE(dribbler.waitUntil(1, 1));
    EXPECT_TRUE(comeToHold(dribbler, 0)) << "the body kept its place";
    EXPECT_EQ(client()
                  .request(MarlquinHttpClient::Method::Post, peer(), "/task/recv", largeOffer())
                  .status,
              200);
}

TEST_F(HostilePeersTest, ABodyCutOffIsToldWhy) {
    struct Case {
        const char* name;
        std::function<void(peerlimits::ServerLimits&)> limits;
        std::string start;
        bool dribbles;
        int status;
        std::string text;
    };
    const std::string progress = "POST /task/recv/progress HTTP/1.1\r\nHost: a\r\n";
    const Case cases[] = {
        {"a large body behind its pace",
         [](peerlimits::ServerLimits& limits) {
             limits.bodyDeadline = 120s;
             limits.largeBodyGrace = 1s;
             limits.minLargeBodyBytesPerSecond = 1'000'000;
         },
         "POST /task/recv HTTP/1.1\r\nHost: a\r\nContent-Length: 1000000\r\n\r\n", true, 408,
         "The request arrived too slowly."},
        {"a body past its deadline",
         [](peerlimits::ServerLimits& limits) { limits.bodyDeadline = 1s; },
         progress + "Content-Length: 1000\r\n\r\n", true, 408,
         "The request took too long to arrive."},
        {"a body that stops arriving",
         [](peerlimits::ServerLimits& limits) {
             limits.bodyDeadline = 120s;
             limits.ioTimeout = 1s;
         },
         progress + "Content-Length: 1000\r\n\r\n{", false, 408, "The request stopped arriving."},
        {"a chunked body beyond its size", [](peerlimits::ServerLimits&) {},
         progress + "Transfer-Encoding: chunked\r\n\r\n10001\r\n" +
             std::string(peerlimits::kMaxSmallBodyBytes + 1, ' ') + "\r\n0\r\n\r\n",
         false, 413, "Request too large."},
        {"a chunked body of broken framing", [](peerlimits::ServerLimits&) {},
         progress + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", false, 400, "Malformed request."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useServerConfig([&c](MarlquinHttpServer::Config& config) { c.limits(config.limits); });
        startServer();
        const Answer answer = answerTo(m_server->listeningPort(), c.start, c.dribbles);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.text);
    }
    EXPECT_TRUE(callNames().empty());
}

// A sender whose link is too slow for a large body's pace learns so, through
// the peer client, while it is still sending.
TEST_F(HostilePeersTest, ASenderTooSlowForThePaceIsToldWhy) {
    useServerConfig([](MarlquinHttpServer::Config& config) {
        config.limits.bodyDeadline = 120s;
        config.limits.largeBodyGrace = 1s;
        config.limits.minLargeBodyBytesPerSecond = 1'000'000;
    });
    startServer();
    TransferTask task("127.0.0.1", 20170, ServerInfo::me().uid, "Me", "win");
    std::vector<TransferFile> files;
    for (int i = 0; i < 1000; ++i) {
        files.emplace_back(task.uid, "", "", "", "file " + std::to_string(i) + ".txt", "text/plain",
                           1);
    }
    ServerInfo info;
    // The client's handle, made by a first request, then sends at a trickle.
    ASSERT_EQ(client().info(peer(), info).status, 200);
    curl_easy_setopt(client().handle(), CURLOPT_MAX_SEND_SPEED_LARGE, curl_off_t{10'000});
    const HttpResult result = client().sendTask(peer(), task, files);
    EXPECT_EQ(result.status, 408);
    EXPECT_EQ(result.data, "The request arrived too slowly.");
    EXPECT_TRUE(callNames().empty());
}

TEST_F(HostilePeersTest, ALargeBodyMayComeAtAnyPaceInItsFirstSeconds) {
    useServerConfig([](MarlquinHttpServer::Config& config) {
        config.limits.largeBodyGrace = 120s;
        // A pace no body keeps: only the first seconds let this one through.
        config.limits.minLargeBodyBytesPerSecond = 1'000'000'000;
    });
    startServer();
    const std::string body = largeOffer();
    const auto client = connected(m_server->listeningPort());
    ASSERT_TRUE(client);
    ASSERT_TRUE(
        client->write("POST /task/recv HTTP/1.1\r\nHost: a\r\nConnection: close\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n"));
    // In a few pieces with pauses between them, each far behind the pace.
    constexpr size_t kPieces = 4;
    const size_t piece = body.size() / kPieces + 1;
    for (size_t at = 0; at < body.size(); at += piece) {
        std::this_thread::sleep_for(100ms);
        const std::string bytes = body.substr(at, piece);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
        ASSERT_TRUE(client->write(size + bytes + "\r\n"));
    }
    ASSERT_TRUE(client->write("0\r\n\r\n"));
    EXPECT_EQ(readStatus(*client), 200);
}

TEST_F(HostilePeersTest, ALargeBodyFromAnotherAddressWaitsForItsTurn) {
    useServerConfig([](MarlquinHttpServer::Config& config) { config.limits.largeBodyWait = 120s; });
    Gate release;
    holdOffersUntil(*m_server, calls, release);
    startServer();
    const int port = m_server->listeningPort();
    const auto post = [&](const std::string& body) {
        return "POST /task/recv HTTP/1.1\r\nHost: a\r\nConnection: close\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // One from 127.0.0.2 holds the place in the callback.
    const auto holder = connected(port, "127.0.0.2");
    ASSERT_TRUE(holder);
    ASSERT_TRUE(holder->write(post(largeOffer())));
    ASSERT_TRUE(calls.waitForCount(1));
    // One from another address waits for its turn ...
    EventLog answers;
    std::thread other([&, body = largeOffer(), to = peer()] {
        MarlquinHttpClient own;
        answers.add(std::to_string(
            own.request(MarlquinHttpClient::Method::Post, to, "/task/recv", body).status));
    });
    // The place is given back and the waiting offer ends however the test does.
    struct Ending {
        Gate& release;
        std::thread& other;
        ~Ending() {
            release.open();
            other.join();
        }
    } ending{release, other};
    // ... while another from the holder's address is refused at once.
    const auto again = connected(port, "127.0.0.2");
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->write(post(largeOffer())));
    EXPECT_EQ(readStatus(*again), 503);
    EXPECT_EQ(answers.count(), 0u);
    release.open();
    EXPECT_EQ(readStatus(*holder), 200);
    ASSERT_TRUE(answers.waitForCount(1));
    EXPECT_EQ(answers.events(), std::vector<std::string>{"200"});
}

// A peer that has its answer may send its next large body at once, on a
// new connection: the place went before the answer did. Each next request
// is sent beforehand but for the last byte of its headers, so that it is
// admitted the moment the answer before it arrives.
TEST_F(HostilePeersTest, AnAnsweredAddressMaySendItsNextLargeBodyAtOnce) {
    startServer();
    const int port = m_server->listeningPort();
    // Large, so it takes the place, and no offer, so nothing is stored.
    const std::string body(peerlimits::kMaxSmallBodyBytes + 1, ' ');
    const std::string head =
        "POST /task/recv HTTP/1.1\r\nHost: a\r\nConnection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r";
    const std::string rest = "\n" + body;
    auto next = connected(port);
    ASSERT_TRUE(next);
    ASSERT_TRUE(next->write(head + rest));
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        const std::unique_ptr<RawTlsClient> current = std::move(next);
        next = connected(port);
        ASSERT_TRUE(next);
        ASSERT_TRUE(next->write(head));
        ASSERT_EQ(readStatus(*current), 403);
        ASSERT_TRUE(next->write(rest));
    }
    EXPECT_EQ(readStatus(*next), 403);
    EXPECT_EQ(calls.count(), 0u);
}

// Asks GET "/" from `from` with `pwd` on a connection of its own.
int askFrom(int port, const std::string& from, const std::string& pwd) {
    const auto client = connected(port, from);
    if (!client || !client->write("GET / HTTP/1.1\r\nHost: a\r\nX-PWD: " + pwd +
                                  "\r\nConnection: close\r\n\r\n")) {
        return -1;
    }
    return readStatus(*client);
}

TEST_F(HostilePeersTest, WrongPasswordsLockOutTheirAddressOnly) {
    // The lockout runs by a clock the test moves: it ends when the test says.
    auto passed = std::make_shared<std::atomic<std::chrono::milliseconds>>(0ms);
    const auto start = std::chrono::steady_clock::now();
    useServerConfig([passed, start](MarlquinHttpServer::Config& config) {
        config.passwordLockout.freeWrongPasswords = 3;
        config.passwordLockout.firstLockout = 10s;
        config.passwordClock = [passed, start] { return start + passed->load(); };
    });
    setOwnPassword(kPassword);
    startServer();
    const int port = m_server->listeningPort();
    const std::string guesser = "127.0.0.2";
    const std::string other = "127.0.0.3";
    for (const char* guess : {"1111", "2222", "3333"}) {
        EXPECT_EQ(askFrom(port, guesser, guess), 401) << guess;
    }
    // Refused, right password or not, so the guess cannot be told apart.
    EXPECT_EQ(askFrom(port, guesser, kPassword), 429);
    EXPECT_EQ(askFrom(port, guesser, "4444"), 429);
    // Another address is served; asking without a password is no guess.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(askFrom(port, other, ""), 401);
    }
    EXPECT_EQ(askFrom(port, other, kPassword), 200);

    passed->store(10s - 1ms);
    EXPECT_EQ(askFrom(port, guesser, kPassword), 429) << "refused to the end of the lockout";
    // Once the lockout is over, the right password is taken.
    passed->store(10s);
    EXPECT_EQ(askFrom(port, guesser, kPassword), 200);
}

// Guesses from many addresses, each within its own free ones, spend one
// budget of the device; then only addresses that gave the right password
// are served.
TEST_F(HostilePeersTest, GuessesFromManyAddressesSpendOneBudget) {
    useServerConfig([](MarlquinHttpServer::Config& config) {
        config.passwordLockout.deviceWrongPasswords = 3;
        // Never back within the test.
        config.passwordLockout.deviceRefill = 1h;
    });
    setOwnPassword(kPassword);
    startServer();
    const int port = m_server->listeningPort();
    const std::string known = "127.0.0.2";
    ASSERT_EQ(askFrom(port, known, kPassword), 200);
    for (const char* guesser : {"127.0.0.10", "127.0.0.11", "127.0.0.12"}) {
        EXPECT_EQ(askFrom(port, guesser, "1111"), 401) << guesser;
    }
    EXPECT_EQ(askFrom(port, "127.0.0.13", "2222"), 429);
    EXPECT_EQ(askFrom(port, "127.0.0.14", kPassword), 429) << "refused unchecked";
    EXPECT_EQ(askFrom(port, known, kPassword), 200);
    EXPECT_EQ(askFrom(port, known, "3333"), 401) << "checked, and counted against it";
}

}  // namespace
