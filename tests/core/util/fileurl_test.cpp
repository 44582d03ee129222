/*
 * Tests for fileurl. fromPath percent-encodes each path byte outside the set allowed in a path.
 * toPath decodes file URLs back to absolute local paths and returns nullopt for anything that does
 * not name a local file. localPath accepts either an absolute path or a file URL. scheme and path
 * take apart a URL of any scheme.
 */
#include "core/util/fileurl.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(FileUrl, FromPathEncodesEveryByteOutsideThePathSet) {
    struct Case {
        std::string path;
        std::string url;
    };
    // Each case is checked in both directions. For example, a literal "%25" in a path is encoded
    // again as "%2525", so decoding returns the original bytes unchanged.
    const Case cases[] = {
        {"/", "file:///"},
        {"/home/a/photo.png", "file:///home/a/photo.png"},
        {"/home/a/my file.txt", "file:///home/a/my%20file.txt"},
        {"/t/a%253ab.jpg_thumbnail.jpg", "file:///t/a%25253ab.jpg_thumbnail.jpg"},
        {"/q/what?#frag", "file:///q/what%3F%23frag"},
        {"/u/Grüße", "file:///u/Gr%C3%BC%C3%9Fe"},
        {"/s/a+b=c;d@e:f,(g)!$&'*~_-.", "file:///s/a+b=c;d@e:f,(g)!$&'*~_-."},
        {"/x/[br]\"<>\\^`{|}", "file:///x/%5Bbr%5D%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"/n/line\nfeed", "file:///n/line%0Afeed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileurl::fromPath(c.path), c.url) << c.path;
        EXPECT_EQ(fileurl::toPath(c.url), c.path) << c.url;
    }
}

TEST(FileUrl, EveryByteRoundTrips) {
    std::string path = "/";
    // Every byte from 1 to 255 goes into one component. '/' is left out to keep it a single name,
    // and NUL is left out because toPath refuses a decoded NUL.
    for (int byte = 1; byte < 256; ++byte) {
        if (byte != '/') {
            path += static_cast<char>(byte);
        }
    }
    EXPECT_EQ(fileurl::toPath(fileurl::fromPath(path)), path);
}

TEST(FileUrl, ToPathReadsUrlsFromOtherWriters) {
    struct Case {
        std::string url;
        std::string path;
    };
    // These are forms that fromPath never produces but toPath still accepts: the host localhost in
    // any case, an upper-case scheme, a single slash, unencoded spaces, and lowercase hex escapes.
    // Any query or fragment is dropped.
    const Case cases[] = {
        {"file://localhost/etc/hosts", "/etc/hosts"},
        {"FILE:///Upper/Scheme", "/Upper/Scheme"},
        {"file://LocalHost/x", "/x"},
        {"file:/single/slash", "/single/slash"},
        // Unencoded spaces, as some writers leave them, are taken as they are.
        {"file:///home/a/my file.txt", "/home/a/my file.txt"},
        {"file:///dir/with/trailing/", "/dir/with/trailing/"},
        {"file:///a/b?query=1", "/a/b"},
        {"file:///a/b#part", "/a/b"},
        {"file:///lower%c3%bc", "/lower\xc3\xbc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileurl::toPath(c.url), c.path) << c.url;
    }
}

TEST(FileUrl, ToPathRefusesWhatNamesNoLocalFile) {
    // Refused inputs include plain paths, other schemes, a remote host, a missing path, malformed
    // or cut-off escapes, an escape that decodes to NUL, and a scheme that starts with a digit.
    const std::string refused[] = {
        "",
        "/plain/path",
        "relative/path",
        "https://host/a.txt",
        "media://library/123",
        "file://server/share/a.txt",
        "file:relative",
        "file://",
        "file:///bad%zzescape",
        "file:///cut%2",
        "file:///trailing%",
        "file:///nul%00byte",
        "1file:///a",
    };
    for (const std::string& url : refused) {
        EXPECT_EQ(fileurl::toPath(url), std::nullopt) << url;
    }
}

TEST(FileUrl, LocalPathTakesAbsolutePathsAndFileUrls) {
    EXPECT_EQ(fileurl::localPath("/a/b c"), "/a/b c");
    EXPECT_EQ(fileurl::localPath("file:///a/b%20c"), "/a/b c");
    EXPECT_EQ(fileurl::localPath("a/b"), std::nullopt);
    EXPECT_EQ(fileurl::localPath("media://x/y"), std::nullopt);
    // A NUL byte in a plain path is refused too, just like a %00 in a URL.
    EXPECT_EQ(fileurl::localPath(std::string("/a\0b", 4)), std::nullopt);
}

TEST(FileUrl, SchemeAndPathOfAnyUrl) {
    // The scheme is returned in lowercase. A string that starts with '/' or has a space before the
    // colon has no scheme and gives "".
    EXPECT_EQ(fileurl::scheme("MEDIA://lib/IMG_1.HEIC"), "media");
    EXPECT_EQ(fileurl::scheme("file:///a"), "file");
    EXPECT_EQ(fileurl::scheme("/a:b"), "");
    EXPECT_EQ(fileurl::scheme("no scheme: here"), "");
    // path decodes escapes for any scheme. A URL with a scheme but no path gives "", while a
    // string with no scheme at all gives nullopt.
    EXPECT_EQ(fileurl::path("media://lib/dir/IMG%201.HEIC"), "/dir/IMG 1.HEIC");
    EXPECT_EQ(fileurl::path("https://host"), "");
    EXPECT_EQ(fileurl::path("plain"), std::nullopt);
}

}  // namespace
