/*
 * Tests readSentFile, the sender's answer to a receiver's read: a chunk of a sent file from an
 * offset, or a JSON listing of one level of a sent folder, found through the record's URI or a
 * bookmark saved for it. The fixture gives each test its own data directory, a temp folder and a
 * fresh task id; read fills a buffer with '#' before each call, and bytesRead takes the bytes
 * either from that buffer or from the chunk the result may carry. Cases cover end of file,
 * schemes, listings, sub paths and links kept inside the sent folder, thumbnails, non-regular
 * files, links swapped in after a place was chosen, and the one-time upgrade of older bookmarks.
 */
#include "engine/senderread.h"
#include "core/json/jsonvalue.h"
#include "core/util/fileurl.h"
#include "engine/sendbookmarksupgrade.h"
#include "engine/thumbnails.h"
#include "engine/urlbookmarks.h"
#include "platform/uuid.h"
#include "tests/support/datadirguard.h"
#include "tests/support/tempdir.h"
#include "tests/support/testimages.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstring>
#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;
using ReadResult = MarlquinHttpServer::OnReadFileResult;

class SenderReadTest : public testing::Test {
protected:
    // A record of this task for a file or folder, with its file URL, file name, the caller's mime
    // and size 0.
    TransferFile fileAt(const std::string& path, const std::string& mime) const {
        TransferFile file(m_tid, "", fileurl::fromPath(path), "", fs::path(path).filename(), mime,
                          0);
        return file;
    }
    ReadResult read(const TransferFile& file, const std::string& subpath, int64_t offset,
                    int32_t size = 16) {
        // Refilled with '#' of the read's size before every call, so bytes the read did not write
        // stay visible.
        m_buffer.assign(static_cast<size_t>(size), '#');
        return readSentFile(m_tid, file, subpath, offset, m_buffer.data(), size);
    }
    // The chunk's bytes, wherever the read left them.
    std::string bytesRead(const ReadResult& result) const {
        // Without a chunk the read wrote result.size bytes into m_buffer.
        if (!result.chunk) {
            return m_buffer.substr(0, static_cast<size_t>(result.size));
        }
        // With a chunk, reads from the done offset until its length is reached or a read fails,
        // and keeps only what arrived.
        std::string bytes(static_cast<size_t>(result.chunk->length()), '\0');
        size_t done = 0;
        size_t got = 0;
        while (done < bytes.size() &&
               result.chunk->read(static_cast<int64_t>(done), bytes.data() + done,
                                  bytes.size() - done, got)) {
            done += got;
        }
        bytes.resize(done);
        return bytes;
    }

    DataDirGuard m_guard;
    TempDir m_dir;
    std::string m_tid = platform::newUuid();
    std::string m_buffer;
};

TEST_F(SenderReadTest, ChunksEndWhenTheFileEnds) {
    const std::string content = "0123456789abcdefghij";
    struct Case {
        size_t length;
        int64_t offset;
        std::string bytes;
        bool eof;
    };
    // A 16-byte read that exactly reaches the end of a 16-byte file still reports eof false; a
    // read starting at or past the end, or getting 4 of 16 bytes from offset 16 of 20, reports
    // eof. An offset past the end is no error, just no bytes.
    const Case cases[] = {
        {0, 0, "", true},       {16, 0, content.substr(0, 16), false},
        {16, 16, "", true},     {20, 0, content.substr(0, 16), false},
        {20, 16, "ghij", true}, {20, 100, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " bytes from " + std::to_string(c.offset));
        // One file per length, so cases share no content.
        const std::string path = m_dir.file("f" + std::to_string(c.length));
        writeTextFile(path, content.substr(0, c.length));
        const ReadResult result = read(fileAt(path, "text/plain"), "", c.offset);
        EXPECT_FALSE(result.error) << result.text;
        EXPECT_FALSE(result.isDirectory);
        EXPECT_EQ(bytesRead(result), c.bytes);
        EXPECT_EQ(result.eof, c.eof);
    }
}

TEST_F(SenderReadTest, PlaceAndScheme) {
    writeTextFile(m_dir.file("by-uri.txt"), "named by the uri");
    writeTextFile(m_dir.file("by-bookmark.txt"), "named by the bookmark");
    TransferFile file = fileAt(m_dir.file("by-uri.txt"), "text/plain");
    EXPECT_EQ(bytesRead(read(file, "", 0, 64)), "named by the uri");
    // Once a bookmark exists for the task and the file's uid, the read goes to the bookmarked
    // file, not the record's URI.
    ASSERT_TRUE(saveUrlBookmark(fileurl::fromPath(m_dir.file("by-bookmark.txt")), m_tid, file.uid,
                                BookmarkSide::Send));
    EXPECT_EQ(bytesRead(read(file, "", 0, 64)), "named by the bookmark");

    TransferFile photo = fileAt(m_dir.file("by-uri.txt"), "image/jpeg");
    photo.uri = "media://library/1";
    const ReadResult media = read(photo, "", 0);
    EXPECT_TRUE(media.error);
    EXPECT_EQ(media.text, "Not support media:// file");

    // A missing file's error text is the system's message for ENOENT.
    const ReadResult missing = read(fileAt(m_dir.file("gone.txt"), "text/plain"), "", 0);
    EXPECT_TRUE(missing.error);
    EXPECT_EQ(missing.text, std::strerror(ENOENT));
}

// One level, names without the sub path, links judged by what they point
// to, entries that are neither folders nor files left out.
TEST_F(SenderReadTest, FoldersAreListedOneLevelAtATime) {
    const std::string root = m_dir.file("shared");
    fs::create_directories(root + "/x");
    writeTextFile(root + "/y.txt", "12345");
    writeTextFile(root + "/.hidden", "h");
    writeTextFile(root + "/a/b/inner.txt", "inner");
    // Link targets are relative to root, so the folder link leads to root/a and the file link to
    // root/y.txt.
    fs::create_directory_symlink("a", root + "/link-to-folder");
    fs::create_symlink("y.txt", root + "/link-to-file");
    fs::create_symlink("nowhere", root + "/broken-link");
    const TransferFile folder = fileAt(root, "inode/directory");

    const ReadResult top = read(folder, "", 0);
    ASSERT_FALSE(top.error) << top.text;
    EXPECT_TRUE(top.isDirectory);
    const JsonValue listing = JsonValue::parse(top.text);
    ASSERT_TRUE(listing.isArray());
    std::set<std::string> entries;
    for (int32_t i = 0; i < listing.length(); ++i) {
        const JsonValue entry = listing.at(i);
        // Each entry is keyed as subpath, "/" for folders, ":" and total; folders show 0, and
        // link-to-file shows the 5 bytes of y.txt.
        entries.insert(entry.get("subpath").toString() + (entry.get("isdir").toBool() ? "/" : "") +
                       ":" + std::to_string(entry.get("total").toInt64()));
    }
    EXPECT_EQ(entries, (std::set<std::string>{"x/:0", "y.txt:5", ".hidden:1", "a/:0",
                                              "link-to-folder/:0", "link-to-file:5"}));

    // A deeper level names its entries relative to itself, in exactly this JSON spacing; an empty
    // folder is "[ ]".
    const ReadResult inner = read(folder, "a/b", 0);
    EXPECT_TRUE(inner.isDirectory);
    EXPECT_EQ(inner.text, R"([ { "subpath": "inner.txt", "isdir": false, "total": 5 } ])");
    EXPECT_EQ(read(folder, "x", 0).text, "[ ]");

    // Offset 2 of "inner" leaves 3 bytes, fewer than the 16 asked, so eof is set.
    const ReadResult chunk = read(folder, "a/b/inner.txt", 2);
    EXPECT_FALSE(chunk.isDirectory);
    EXPECT_EQ(bytesRead(chunk), "ner");
    EXPECT_TRUE(chunk.eof);

    // A missing entry inside the folder is an error with empty text, unlike a missing plain file.
    const ReadResult missing = read(folder, "a/none", 0);
    EXPECT_TRUE(missing.error);
    EXPECT_EQ(missing.text, "");
}

// A sub path from a receiver names something inside the sent folder or nothing.
TEST_F(SenderReadTest, SubPathsNeverLeaveTheFolder) {
    const std::string root = m_dir.file("shared");
    writeTextFile(root + "/a/inside.txt", "inside");
    writeTextFile(m_dir.file("secret.txt"), "secret");
    const TransferFile folder = fileAt(root, "inode/directory");
    // Besides paths that climb out or are absolute, spellings that would land inside (an empty
    // component, "." components, "a/..") are refused; only the plain "a/inside.txt" reads. Each
    // refusal returns no bytes and no text naming the secret.
    for (const std::string& subpath : std::vector<std::string>{
             "..", "../secret.txt", "a/../../secret.txt", "/etc/passwd", m_dir.file("secret.txt"),
             "a//inside.txt", "./a/inside.txt", "a/./inside.txt", "a/.."}) {
        SCOPED_TRACE(subpath);
        const ReadResult result = read(folder, subpath, 0, 64);
        EXPECT_TRUE(result.error);
        EXPECT_EQ(result.size, 0);
        EXPECT_EQ(result.text.find("secret"), std::string::npos);
    }
    EXPECT_EQ(bytesRead(read(folder, "a/inside.txt", 0, 64)), "inside");
}

// Links inside a sent folder are followed only while they stay inside it,
// and a listing never offers a link back to a folder it is already in, so
// a download of the folder ends and holds nothing from outside.
TEST_F(SenderReadTest, LinksNeverLeadOutOfTheSentFolder) {
    const std::string root = m_dir.file("shared");
    writeTextFile(m_dir.file("secret.txt"), "secret");
    writeTextFile(root + "/y.txt", "12345");
    writeTextFile(root + "/a/b/inner.txt", "inner");
    fs::create_directories(root + "/c");
    struct Link {
        const char* at;
        std::string target;
    };
    // Relative targets resolve from the link's own folder: "a/loop" and "a/b/top" lead to root,
    // "a/to-c" to c, "c/back" to a. The absolute link is refused though it points inside root.
    const Link links[] = {
        {"rootfs", "/"},
        {"up", ".."},
        {"leak.txt", "../secret.txt"},
        {"absolute-inside.txt", root + "/y.txt"},
        {"link-to-file", "y.txt"},
        {"link-to-folder", "a"},
        {"a/loop", ".."},
        {"a/self", "."},
        {"a/b/top", "../.."},
        {"a/to-c", "../c"},
        {"c/back", "../a"},
        {"broken", "nowhere"},
    };
    for (const Link& link : links) {
        fs::create_symlink(link.target, root + "/" + link.at);
    }
    const TransferFile folder = fileAt(root, "inode/directory");
    // Collects one level as "name/" for folders and "name:total" for files.
    const auto listed = [&](const std::string& subpath) {
        const ReadResult result = read(folder, subpath, 0);
        EXPECT_TRUE(result.isDirectory) << subpath << ": " << result.text;
        const JsonValue listing = JsonValue::parse(result.text);
        std::set<std::string> names;
        for (int32_t i = 0; i < listing.length(); ++i) {
            const JsonValue entry = listing.at(i);
            names.insert(entry.get("subpath").toString() +
                         (entry.get("isdir").toBool()
                              ? "/"
                              : ":" + std::to_string(entry.get("total").toInt64())));
        }
        return names;
    };
    // At the top, links out of root, the absolute link and the broken one are left out; in "a",
    // loop and self lead to folders a is in, and b/top to root, which a/b is in.
    EXPECT_EQ(listed(""),
              (std::set<std::string>{"y.txt:5", "a/", "c/", "link-to-file:5", "link-to-folder/"}));
    EXPECT_EQ(listed("a"), (std::set<std::string>{"b/", "to-c/"}));
    EXPECT_EQ(listed("a/b"), (std::set<std::string>{"inner.txt:5"}));
    EXPECT_EQ(listed("c"), (std::set<std::string>{"back/"})) << "a is no folder c is in";
    EXPECT_EQ(listed("a/to-c"), (std::set<std::string>{})) << "a is a folder a/to-c is in";
    EXPECT_EQ(listed("link-to-folder"), (std::set<std::string>{"b/", "to-c/"}));

    EXPECT_EQ(bytesRead(read(folder, "link-to-file", 0, 64)), "12345");
    EXPECT_EQ(bytesRead(read(folder, "link-to-folder/b/inner.txt", 0, 64)), "inner");
    // Each refused path fails with no bytes and is not reported as a folder, also where ".."
    // follows a link that led to root.
    for (const char* outside :
         {"rootfs/etc/passwd", "up/secret.txt", "leak.txt", "absolute-inside.txt", "rootfs",
          "a/b/top/../secret.txt", "broken"}) {
        SCOPED_TRACE(outside);
        const ReadResult result = read(folder, outside, 0, 64);
        EXPECT_TRUE(result.error);
        EXPECT_FALSE(result.isDirectory);
        EXPECT_EQ(result.size, 0);
    }
}

// The first read of an image makes its thumbnail; later reads find it.
TEST_F(SenderReadTest, ImagesGetTheirThumbnailOnce) {
    const std::string image = m_dir.file("photo.png");
    // The image is 100 by 400; its thumbnail comes out a PNG of 64 by 256, the same 1:4 shape.
    ASSERT_TRUE(writeTestImage(image, 100, 400));
    const TransferFile file = fileAt(image, "image/png");
    // The send side's task folder is created before the thumbnail path is taken and the first
    // read.
    fs::create_directories(TransferTaskDb(TransferTaskDb::Direction::Send).taskDir(m_tid));
    const std::string thumb =
        *thumbnailPath(m_tid, TransferTaskDb::Direction::Send, file.uid, file.mime);

    EXPECT_FALSE(read(file, "", 0).error);
    const TestImageInfo made = readTestImage(thumb);
    EXPECT_EQ(made.format, "png");
    EXPECT_EQ(made.height, 256);
    EXPECT_EQ(made.width, 64);

    // Overwriting the thumbnail with text and reading again shows the later read keeps what exists
    // instead of making it anew.
    writeTextFile(thumb, "kept");
    EXPECT_FALSE(read(file, "", 0).error);
    EXPECT_EQ(readTextFile(thumb), "kept");
}

// A FIFO would hold the reading thread (and its connection) until someone
// wrote to it, and a device might never end: only regular files are read,
// and the open never waits.
TEST_F(SenderReadTest, OnlyRegularFilesAreReadAndNothingWaitsToOpen) {
    // One FIFO has a text mime and one an image mime; the last two cases reach non-regular entries
    // below a sent folder, m_dir and /dev. If an open waited, this test would hang instead of
    // failing.
    ASSERT_EQ(::mkfifo(m_dir.file("pipe.txt").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(m_dir.file("pipe.jpg").c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string mime;
        // Below a sent folder, when not "".
        std::string subpath;
    };
    const Case cases[] = {
        {m_dir.file("pipe.txt"), "text/plain", ""},
        {m_dir.file("pipe.jpg"), "image/jpeg", ""},
        {"/dev/zero", "application/octet-stream", ""},
        {m_dir.path().string(), "inode/directory", "pipe.txt"},
        {"/dev", "inode/directory", "zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.subpath);
        const TransferFile file = fileAt(c.path, c.mime);
        // Each record is bookmarked, so the read goes through the bookmark.
        ASSERT_TRUE(saveUrlBookmark(file.uri, m_tid, file.uid, BookmarkSide::Send));
        const ReadResult result = read(file, c.subpath, 0);
        EXPECT_TRUE(result.error);
        EXPECT_EQ(result.text, "Not a regular file.");
        EXPECT_EQ(result.chunk, nullptr);
    }
}

// A place is read as it was when it was chosen: a link put on its way
// since (the file itself, or a folder above it, swapped for a link) leads
// nowhere, while a link that was there then keeps leading where it led.
TEST_F(SenderReadTest, ALinkPutOnTheWayAfterChoosingIsNeverFollowed) {
    // Everything under "outside" is what the swapped links will point to. old-link.txt is already
    // a link when its bookmark is saved, so it keeps being followed.
    writeTextFile(m_dir.file("outside/secret.txt"), "secret");
    writeTextFile(m_dir.file("outside/inner/doc.txt"), "secret too");
    ASSERT_TRUE(writeTestImage(m_dir.file("outside/private.png"), 40, 40));
    writeTextFile(m_dir.file("target.txt"), "through the old link");
    fs::create_symlink(m_dir.file("target.txt"), m_dir.file("old-link.txt"));
    writeTextFile(m_dir.file("doc.txt"), "the shared text");
    writeTextFile(m_dir.file("sub/doc.txt"), "the text below");
    writeTextFile(m_dir.file("folder/inner/doc.txt"), "inside the folder");
    ASSERT_TRUE(writeTestImage(m_dir.file("photo.png"), 40, 40));
    fs::create_directories(TransferTaskDb(TransferTaskDb::Direction::Send).taskDir(m_tid));

    const TransferFile linked = fileAt(m_dir.file("old-link.txt"), "text/plain");
    const TransferFile doc = fileAt(m_dir.file("doc.txt"), "text/plain");
    const TransferFile below = fileAt(m_dir.file("sub/doc.txt"), "text/plain");
    const TransferFile folder = fileAt(m_dir.file("folder"), "inode/directory");
    const TransferFile photo = fileAt(m_dir.file("photo.png"), "image/png");
    // A shared item's task file is read through the share's bookmark.
    TransferFile shared = fileAt(m_dir.file("doc.txt"), "text/plain");
    // The shared item is bookmarked under its share id as both task and file id, and read once
    // before the swap to show it works.
    shared.shareid = platform::newUuid();
    ASSERT_TRUE(saveUrlBookmark(shared.uri, shared.shareid, shared.shareid, BookmarkSide::Send));
    for (const TransferFile* file : {&linked, &doc, &below, &folder, &photo}) {
        ASSERT_TRUE(saveUrlBookmark(file->uri, m_tid, file->uid, BookmarkSide::Send));
    }
    EXPECT_EQ(bytesRead(read(shared, "", 0, 64)), "the shared text");

    // After the bookmarks are saved, doc.txt (also the shared item's place), the folder above
    // sub/doc.txt, the sent folder and the image are swapped for links into "outside".
    fs::remove(m_dir.file("doc.txt"));
    fs::create_symlink(m_dir.file("outside/secret.txt"), m_dir.file("doc.txt"));
    fs::rename(m_dir.file("sub"), m_dir.file("sub.old"));
    fs::create_directory_symlink(m_dir.file("outside"), m_dir.file("sub"));
    fs::rename(m_dir.file("folder"), m_dir.file("folder.old"));
    fs::create_directory_symlink(m_dir.file("outside"), m_dir.file("folder"));
    fs::remove(m_dir.file("photo.png"));
    fs::create_symlink(m_dir.file("outside/private.png"), m_dir.file("photo.png"));

    EXPECT_EQ(bytesRead(read(linked, "", 0, 64)), "through the old link");
    struct Case {
        const char* what;
        const TransferFile& file;
        std::string subpath;
    };
    const Case swapped[] = {
        {"file", doc, ""},
        {"shared item", shared, ""},
        {"folder above", below, ""},
        {"shared folder", folder, ""},
        {"in the folder", folder, "inner/doc.txt"},
        {"image", photo, ""},
    };
    // Each swapped place fails with no chunk, and no error text holds "inner", which a listing of
    // "outside" would.
    for (const Case& c : swapped) {
        SCOPED_TRACE(c.what);
        const ReadResult result = read(c.file, c.subpath, 0, 64);
        EXPECT_TRUE(result.error);
        EXPECT_EQ(result.chunk, nullptr);
        EXPECT_EQ(result.text.find("inner"), std::string::npos) << "no listing from outside";
    }
    EXPECT_FALSE(
        fs::exists(*thumbnailPath(m_tid, TransferTaskDb::Direction::Send, photo.uid, photo.mime)))
        << "no thumbnail of what the link leads to";
}

}  // namespace

namespace {

// Older versions stored a place with its links unresolved (a file in a
// folder reached through a link). Such places are read once the bookmarks
// are brought up to date, and only that once: a link put on the way later
// is refused as for any place.
TEST_F(SenderReadTest, PlacesStoredByOlderVersionsAreReadThroughTheirLinksOfThen) {
    writeTextFile(m_dir.file("real/doc.txt"), "kept in a linked folder");
    writeTextFile(m_dir.file("real/later.txt"), "chosen after the upgrade");
    writeTextFile(m_dir.file("outside/secret.txt"), "secret");
    fs::create_directory_symlink(m_dir.file("real"), m_dir.file("linked"));
    const TransferFile old = fileAt(m_dir.file("linked/doc.txt"), "text/plain");
    const std::optional<std::string> oldBookmark =
        bookmarkFilePath(m_tid, old.uid, BookmarkSide::Send);
    ASSERT_TRUE(oldBookmark);
    // The bookmark file is written directly with the path through "linked", as older versions
    // stored it; before the upgrade that read fails.
    writeTextFile(*oldBookmark, m_dir.file("linked/doc.txt"));
    ASSERT_TRUE(read(old, "", 0).error);

    upgradeSendBookmarks();
    // After the upgrade the same record reads the file behind the link as it was then.
    EXPECT_EQ(bytesRead(read(old, "", 0, 64)), "kept in a linked folder");

    // The same unresolved data written after the upgrade is not taken in.
    const TransferFile later = fileAt(m_dir.file("linked/later.txt"), "text/plain");
    const std::optional<std::string> laterBookmark =
        bookmarkFilePath(m_tid, later.uid, BookmarkSide::Send);
    ASSERT_TRUE(laterBookmark);
    writeTextFile(*laterBookmark, m_dir.file("linked/later.txt"));
    upgradeSendBookmarks();
    EXPECT_TRUE(read(later, "", 0).error);
    // A later upgrade also leaves the file holding the path exactly as written.
    EXPECT_EQ(readTextFile(*laterBookmark), m_dir.file("linked/later.txt"));
}

}  // namespace
