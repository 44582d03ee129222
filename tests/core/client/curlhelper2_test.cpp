#include "core/client/curlhelper2.h"
#include "tests/support/testhttpsserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using HeaderMap = CURLHelper2::HeaderMap;

std::string urlOf(const TestHttpsServer& server, const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(server.port()) + path;
}

TEST(CurlHeaderParser, ReadsStatusAndHeaderLines) {
    struct Case {
        const char* name;
        std::string text;
        int32_t status;
        HeaderMap headers;
    };
    // In the first case both blocks are read: the interim 100 adds no header and the last status
    // line, 200, is the one kept.
    const Case cases[] = {
        {"interim 100 then 200",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nX-EOF: 1\r\n\r\n",
         200,
         {{"X-EOF", "1"}}},
        {"status line in lower case", "http/1.1 404 Not Found\r\n\r\n", 404, {}},
        {"status without reason", "HTTP/1.1 204\r\n", 204, {}},
        {"name kept as sent", "HTTP/1.1 200 OK\r\nx-eof: 1\r\n", 200, {{"x-eof", "1"}}},
        {"no space after colon", "Key:value\r\n", 0, {{"Key", "value"}}},
        {"spaces after colon skipped", "Key:    spaced out \r\n", 0, {{"Key", "spaced out "}}},
        {"value with colons",
         "Date: Mon, 01 Jan 2024 10:00:00 GMT\r\nLink: a: b\r\n",
         0,
         {{"Date", "Mon, 01 Jan 2024 10:00:00 GMT"}, {"Link", "a: b"}}},
        {"later value replaces earlier", "A: 1\r\nA: 2\r\n", 0, {{"A", "2"}}},
        {"line ending at its colon skipped", "Empty:\r\nLoose line\r\n", 0, {}},
        {"headers of every block collected",
         "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\nHTTP/1.1 200 OK\r\nX-EOF: 1\r\n",
         200,
         {{"Location", "/x"}, {"X-EOF", "1"}}},
    };
    for (const Case& c : cases) {
        // Status starts at 0, so cases without a status line expect 0; this shows the parser
        // leaves it untouched when no status line is seen.
        int32_t status = 0;
        HeaderMap headers;
        CURLHelper2::parseHeaderText(c.text, status, headers);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(headers, c.headers) << c.name;
    }
}

// The lines are read as the patterns "^HTTP[^ ]+ (\d+) ?(.*)$" (without regard
// to case) and "(.+?): *(.+)" describe; this holds the hand-written reader to
// them on the awkward lines.
TEST(CurlHeaderParser, AgreesWithTheLinePatterns) {
    const std::regex statusPattern(R"(^HTTP[^ ]+ (\d+) ?(.*)$)", std::regex::icase);
    const std::regex headerPattern(R"((.+?): *(.+))");
    const char* lines[] = {
        "HTTP/1.1 200 OK",
        "HTTP/2 204",
        "HTTP 200",
        "HTTPS/1.0 301x",
        "http/1.0 7",
        "HTTP/1.1 abc",
        "HTTPX-Foo: 1 2",
        "Name: value",
        "Name:value",
        ":x: y",
        "::",
        "Name:",
        "Name:   ",
        "A : b",
        "\tTab: v",
        "a:b:c",
        "no colon at all",
        "Key: v: w: x",
        "",
        "X-PWD: ",
    };
    // Each entry is copied into a std::string so the smatch results can refer to it and "\r\n" can
    // be appended below.
    for (const std::string line : lines) {
        int32_t expectedStatus = 0;
        HeaderMap expectedHeaders;
        std::smatch match;
        // The status pattern is tried first, so a line such as "HTTPX-Foo: 1 2" counts as status
        // 1, not as a header; parseHeaderText must choose the same way.
        if (std::regex_search(line, match, statusPattern)) {
            expectedStatus = std::stoi(match[1].str());
        } else if (std::regex_search(line, match, headerPattern)) {
            expectedHeaders[match[1].str()] = match[2].str();
        }
        int32_t status = 0;
        HeaderMap headers;
        // The reader works on CRLF-ended lines, so each bare line gets its line end here.
        CURLHelper2::parseHeaderText(line + "\r\n", status, headers);
        EXPECT_EQ(status, expectedStatus) << '"' << line << '"';
        EXPECT_EQ(headers, expectedHeaders) << '"' << line << '"';
    }
}

TEST(CurlHeaderParser, LongValuesAndHugeCodesAreSafe) {
    const std::string longValue(200000, 'v');
    int32_t status = 0;
    HeaderMap headers;
    // 99999999999 does not fit an int32_t, so status must stay 0 while the 200000-byte value still
    // comes through whole. std::stoi would throw out_of_range on this code, which is why it is
    // checked here and not against the patterns.
    CURLHelper2::parseHeaderText("HTTP/1.1 99999999999 OK\r\nBig: " + longValue + "\r\n", status,
                                 headers);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(headers["Big"], longValue);
}

class CurlHelperTest : public testing::Test {
protected:
    // The tests below rely on /trickle sending its body far more slowly than any limit they set,
    // on /short delivering 20 'x' bytes slowly, and on /silent taking a request and never
    // answering.
    void SetUp() override {
        m_server.get("/plain", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-EOF", "1");
            res.set_header("x-lower", "kept");
            res.set_content("hello", "text/plain");
        });
        m_server.post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.body, "text/plain");
        });
        m_server.trickle("/trickle", 100000, 50ms);
        m_server.trickle("/short", 20, 50ms);
        m_server.silent("/silent");
        ASSERT_TRUE(m_server.start());
    }

    std::string url(const std::string& path) const { return urlOf(m_server, path); }

    TestHttpsServer m_server;
};

TEST_F(CurlHelperTest, GetCollectsBodyStatusAndHeadersOverOneConnection) {
    CURLHelper2 curl;
    // setUrl only prepares the handle; response() runs the transfer and returns the body.
    ASSERT_TRUE(curl.setUrl(url("/plain"), {}));
    EXPECT_EQ(curl.response(), "hello");
    EXPECT_EQ(curl.status(), 200);
    EXPECT_EQ(curl.error(), "");
    EXPECT_EQ(curl.responseHeaders().at("X-EOF"), "1");
    // Header names keep the case they were sent in, and lookup in the map is case-sensitive.
    EXPECT_EQ(curl.responseHeaders().count("x-lower"), 1u);
    EXPECT_EQ(curl.responseHeaders().count("X-Lower"), 0u);

    // The handle and its connection live on between requests.
    ASSERT_TRUE(curl.setUrl(url("/plain"), {}));
    EXPECT_EQ(curl.response(), "hello");
    const auto seen = m_server.requests();
    ASSERT_EQ(seen.size(), 2u);
    // The same client port on both requests shows the TCP connection was reused.
    EXPECT_EQ(seen[0].remotePort, seen[1].remotePort);
}

TEST_F(CurlHelperTest, PostThenGetOnOneHandleSendsNoBody) {
    CURLHelper2 curl;
    std::vector<std::string> lines{"X-Test: 1"};
    // setPost appends Content-Length for the 7-byte body and an empty "Expect:" to the caller's
    // list. The empty Expect line stops libcurl from sending "Expect: 100-continue", which the
    // server-side check below confirms.
    ASSERT_TRUE(curl.setPost(url("/echo"), "payload", lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"X-Test: 1", "Content-Length: 7", "Expect:"}));
    EXPECT_EQ(curl.response(), "payload");

    std::vector<std::string> none;
    // An empty body turns the same handle back into a plain GET, and no lines are added to the
    // list.
    ASSERT_TRUE(curl.setPost(url("/plain"), "", none));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(curl.response(), "hello");

    const auto seen = m_server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "payload");
    EXPECT_FALSE(seen[0].headers.count("Expect"));
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].body, "");
    EXPECT_FALSE(seen[1].headers.count("Content-Length"));
}

TEST_F(CurlHelperTest, AbortBeforePreparingIsCleared) {
    CURLHelper2 curl;
    curl.requestAbort();
    ASSERT_TRUE(curl.setUrl(url("/plain"), {}));
    // Preparing clears an abort requested earlier, so a stale abort cannot cancel the next
    // transfer.
    EXPECT_FALSE(curl.abortRequested());
    EXPECT_EQ(curl.response(), "hello");
    EXPECT_EQ(curl.status(), 200);
}

TEST_F(CurlHelperTest, AbortWhileTheBodyArrivesFailsTheTransfer) {
    CURLHelper2 curl;
    ASSERT_TRUE(curl.setUrl(url("/trickle"), {}));
    std::atomic<size_t> received{0};
    std::thread aborter([&] {
        // Waits for the first block so the abort lands while the body is arriving, not before the
        // transfer starts.
        while (received.load() == 0) {
            std::this_thread::sleep_for(5ms);
        }
        curl.requestAbort();
    });
    const auto started = std::chrono::steady_clock::now();
    const bool ok = curl.perform([&](std::string_view block) {
        received += block.size();
        return true;
    });
    aborter.join();
    EXPECT_FALSE(ok);
    // The whole body would take well over a minute.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    // rfind at position 0 is a starts-with test; only the prefix is fixed, not libcurl's exact
    // text.
    EXPECT_EQ(curl.error().rfind("CURL: ", 0), 0u) << curl.error();
}

TEST_F(CurlHelperTest, WriterRefusingABlockFailsWithAWriteError) {
    CURLHelper2 curl;
    ASSERT_TRUE(curl.setUrl(url("/plain"), {}));
    // A writer that returns false makes libcurl stop with CURLE_WRITE_ERROR, which error() reports
    // with the "CURL: " prefix.
    EXPECT_FALSE(curl.perform([](std::string_view) { return false; }));
    EXPECT_EQ(curl.error(), std::string("CURL: ") + curl_easy_strerror(CURLE_WRITE_ERROR));
}

TEST_F(CurlHelperTest, SlowPeersAreGivenUpByTheirLimit) {
    struct Case {
        const char* what;
        std::function<void(CURLHelper2&)> limit;
        const char* path;
    };
    const Case cases[] = {
        {"a silent peer, by the low-speed window", [](auto& c) { c.setLowSpeedWindow(2); },
         "/silent"},
        // The trickle keeps the low-speed window satisfied for minutes.
        {"a trickling peer, by the total limit", [](auto& c) { c.setTotalTimeLimit(500); },
         "/trickle"},
    };
    for (const Case& c : cases) {
        CURLHelper2 curl;
        // The limit is set before setUrl, so it is part of the handle setUrl prepares.
        c.limit(curl);
        ASSERT_TRUE(curl.setUrl(url(c.path), {}));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(curl.response(), "") << c.what;
        // A timed-out transfer leaves an empty body and status -1.
        EXPECT_EQ(curl.status(), -1) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 40s) << c.what;
        EXPECT_EQ(curl.error(),
                  std::string("CURL: ") + curl_easy_strerror(CURLE_OPERATION_TIMEDOUT))
            << c.what;
    }
}

TEST_F(CurlHelperTest, TotalTimeLimitCanBeLiftedAgain) {
    CURLHelper2 curl;
    // With this limit the slow /short body cannot finish and the body stays empty; setting 0 below
    // removes the limit on the same handle.
    curl.setTotalTimeLimit(300);
    ASSERT_TRUE(curl.setUrl(url("/short"), {}));
    EXPECT_EQ(curl.response(), "");
    // On the same handle, a trickle that outlasts the old limit runs to its end.
    curl.setTotalTimeLimit(0);
    ASSERT_TRUE(curl.setUrl(url("/short"), {}));
    EXPECT_EQ(curl.response(), std::string(20, 'x'));
    EXPECT_EQ(curl.status(), 200);
}

TEST_F(CurlHelperTest, AbortReachesATransferThatReceivesNothing) {
    CURLHelper2 curl;  // the default window of a minute
    ASSERT_TRUE(curl.setUrl(url("/silent"), {}));
    std::thread aborter([&] {
        // Waits until the server holds the request, so the abort reaches a handle that is waiting
        // for an answer; under the one-minute default window only the abort can end it within the
        // 30 s bound.
        m_server.waitForRequests(1);
        curl.requestAbort();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(curl.response(), "");
    aborter.join();
    EXPECT_EQ(curl.status(), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_EQ(curl.error().rfind("CURL: ", 0), 0u) << curl.error();
}

}  // namespace
