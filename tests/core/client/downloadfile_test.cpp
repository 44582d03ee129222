/*
 * Tests downloadFile against a local HTTPS server offering a plain body, a redirect that carries a
 * body of its own, a redirect to itself and a redirect to a file: URL. Each call writes into a
 * temporary directory. The tests then check the final file, that no ".downloading" temporary
 * remains, the error text, and how many requests reached the server.
 */
#include "core/client/downloadfile.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhttpsserver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

constexpr const char* kHelloMd5 = "5d41402abc4b2a76b9719d911017c592";  // of "hello"

class DownloadFileTest : public testing::Test {
protected:
    void SetUp() override {
        m_server.get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello", "text/plain");
        });
        m_server.get("/moved", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content("stale body of the redirect", "text/plain");
            // The redirect answer has a body of its own; the downloaded file must hold only the
            // body of the redirect's target.
            res.set_redirect(url("/hello"));
        });
        m_server.get("/loop", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(url("/loop"));
        });
        m_server.get("/file-scheme", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/hostname");
        });
        ASSERT_TRUE(m_server.start());
    }

    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(m_server.port()) + path;
    }
    std::string target() const { return m_dir.file("out.txt"); }

    TestHttpsServer m_server;
    TempDir m_dir;
};

TEST_F(DownloadFileTest, FollowsARedirectAndChecksTheDigest) {
    DownloadContext context;
    int lastPercent = -1;
    std::string lastText;
    context.progress = [&](int percent, const std::string& text) {
        lastPercent = percent;
        lastText = text;
    };
    std::string error;
    ASSERT_TRUE(downloadFile(context, url("/moved"), target(), kHelloMd5, error)) << error;
    EXPECT_EQ(readTextFile(target()), "hello");
    // The body is written to target + ".downloading" first; after success that name must be gone.
    EXPECT_FALSE(std::filesystem::exists(target() + ".downloading"));
    EXPECT_EQ(lastPercent, 100);
    EXPECT_NE(lastText.find(" - 5B of 5B"), std::string::npos) << lastText;
    // One request for the redirect and one for its target.
    EXPECT_EQ(m_server.requests().size(), 2u);
}

TEST_F(DownloadFileTest, ExistingTargetIsKeptAndNothingIsFetched) {
    writeTextFile(target(), "already here");
    DownloadContext context;
    std::string error;
    // With the target already present the call succeeds without a digest, keeps the old content
    // and sends nothing.
    EXPECT_TRUE(downloadFile(context, url("/hello"), target(), "", error));
    EXPECT_EQ(readTextFile(target()), "already here");
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(DownloadFileTest, FailuresLeaveNoTarget) {
    struct Case {
        const char* path;
        std::string md5;
        std::string error;
    };
    const Case cases[] = {
        {"/hello", "00000000000000000000000000000000", "invalid md5sum."},
        {"/hello", "5d41", "invalid md5sum."},
        {"/missing", "", std::string("CURL: ") + curl_easy_strerror(CURLE_HTTP_RETURNED_ERROR)},
        {"/loop", "", "too many redirects."},
        {"/file-scheme", "",
         std::string("CURL: ") + curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)},
    };
    // Covers a digest that differs, one only four characters long, an unrouted path whose error
    // status surfaces as CURLE_HTTP_RETURNED_ERROR, a redirect loop, and a redirect to file: that
    // is refused as an unsupported protocol instead of reading a local file.
    for (const Case& c : cases) {
        DownloadContext context;
        std::string error;
        EXPECT_FALSE(downloadFile(context, url(c.path), target(), c.md5, error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
        // Every failure, whatever its cause, must leave no file at the target path.
        EXPECT_FALSE(std::filesystem::exists(target())) << c.path;
    }
}

TEST_F(DownloadFileTest, UnwritableTemporaryFileIsReported) {
    DownloadContext context;
    std::string error;
    EXPECT_FALSE(
        downloadFile(context, url("/hello"), m_dir.file("no/such/dir/out.txt"), "", error));
    EXPECT_EQ(error.rfind("create file failed. ", 0), 0u) << error;
}

}  // namespace
