/*
 * Checks the receiver's save-path rules: savePathBelow turns a peer's file name and folder root
 * into a path below the save folder or refuses it, fittedName shortens a name to a byte limit
 * keeping its extension and number, and makeSavePathsUnique numbers later files whose path is
 * taken. Each test runs a table of cases and prints the input on failure.
 */
#include "engine/savepaths.h"

#include "engine/mimetypes.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// A record with only the name and the sent folder root set, the two fields these cases vary.
TransferFile fileNamed(std::string name, std::string root = "") {
    TransferFile file;
    file.file_name = std::move(name);
    file.root = std::move(root);
    return file;
}

TEST(SavePathBelow, PlacesTheFileBelowTheSaveFolder) {
    struct Case {
        std::string saveRoot;
        std::string subPath;
        std::string root;
        std::string fileName;
        std::string savePath;
    };
    // Colons and slashes inside a name become lowercase percent escapes and the name stays one
    // component; a trailing slash or ".." in the save root is normalised away, while the root
    // "a/b" adds two folders. Every letter of "CON" is escaped, and "..." is kept as it is.
    const Case cases[] = {
        {"/Users/a/Downloads", "", "", "a:b.txt", "/Users/a/Downloads/a%3ab.txt"},
        {"/Users/a/Downloads", "x", "Photos", "a:b.txt", "/Users/a/Downloads/x/Photos/a%3ab.txt"},
        {"/Users/a/Downloads/", "", "", "b.txt", "/Users/a/Downloads/b.txt"},
        {"/Users/a/x/../Downloads", "", "a/b", "c", "/Users/a/Downloads/a/b/c"},
        // Names a peer sends are made safe, never interpreted.
        {"/d", "", "", "../../etc/passwd", "/d/..%2f..%2fetc%2fpasswd"},
        {"/d", "", "", "/etc/passwd", "/d/%2fetc%2fpasswd"},
        {"/d", "", "", "CON", "/d/%43%4f%4e"},
        {"/d", "", "", std::string("a\0b", 3), "/d/a%00b"},
        {"/d", "", "", "...", "/d/..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(savePathBelow(fileNamed(c.fileName, c.root), c.saveRoot, c.subPath), c.savePath)
            << c.fileName;
    }
}

// A peer's name never makes a saved name longer than a file name may be:
// what gives way is the part before the extension, at a character's start.
TEST(SavePathBelow, NamesFitAFileNameAndShowTheirControls) {
    const std::string e = "\xc3\xa9";
    std::string accents;
    for (int i = 0; i < 128; ++i) {
        accents += e;
    }
    struct Case {
        std::string root;
        std::string fileName;
        std::string savedName;  // of the last component
    };
    // The limit is 255 bytes: 251 n plus ".txt" fit whole. The colon's escape takes 3 bytes,
    // leaving 248 n; 128 é are 256 bytes, and a 251-byte stem would split the 126th é, so 250
    // bytes stay. The escape control and U+202E each become U+FFFD, and the 300-byte root is
    // shortened too.
    const Case cases[] = {
        {"", std::string(251, 'n') + ".txt", std::string(251, 'n') + ".txt"},
        {"", ":" + std::string(250, 'n') + ".txt", "%3a" + std::string(248, 'n') + ".txt"},
        {"", accents + ".txt", accents.substr(0, 250) + ".txt"},
        {"", "a\x1b\u202e.txt", "a\xef\xbf\xbd\xef\xbf\xbd.txt"},
        {std::string(300, 'r'), "x", "x"},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> path =
            savePathBelow(fileNamed(c.fileName, c.root), "/d", "");
        ASSERT_TRUE(path.has_value()) << c.fileName;
        EXPECT_EQ(path->substr(path->rfind('/') + 1), c.savedName) << c.fileName;
        // Starts after the leading slash and measures every component, the root's included,
        // against kMaxFileNameBytes.
        size_t start = 1;
        while (start < path->size()) {
            const size_t slash = std::min(path->find('/', start), path->size());
            EXPECT_LE(slash - start, kMaxFileNameBytes) << *path;
            start = slash + 1;
        }
    }
}

TEST(FittedName, KeepsTheExtensionAndTheNumber) {
    struct Case {
        std::string name;
        size_t limit;
        int n;
        bool isFolder;
        std::string fitted;
    };
    // Examples: "longreport.txt" at 12 with number 1 keeps ".txt" and " (1)", 8 bytes, leaving
    // "long"; a folder has no extension, so "my.photos" keeps "my.p"; a leading dot is no
    // extension; three é and ".txt" are 10 bytes, and a 5-byte stem would split an é, so two
    // remain.
    const Case cases[] = {
        {"report.txt", 20, 0, false, "report.txt"},
        {"report.txt", 20, 3, false, "report (3).txt"},
        {"longreport.txt", 10, 0, false, "longre.txt"},
        {"longreport.txt", 12, 1, false, "long (1).txt"},
        {"my.photos", 8, 1, true, "my.p (1)"},
        {".profile", 6, 0, false, ".profi"},
        // An extension that leaves no room for a character is cut with the rest.
        {"a.verylongextension", 10, 0, false, "a.verylong"},
        // Never half of a character: the cut moves back to its start.
        {"\xc3\xa9\xc3\xa9\xc3\xa9.txt", 9, 0, false, "\xc3\xa9\xc3\xa9.txt"},
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80.bin", 10, 0, false, "\xf0\x9f\x98\x80.bin"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fittedName(c.name, c.limit, c.n, c.isFolder), c.fitted) << c.name;
    }
}

TEST(SavePathBelow, RefusesWhatWouldLeaveOrBeTheSaveFolder) {
    struct Case {
        std::string saveRoot;
        std::string subPath;
        std::string root;
        std::string fileName;
    };
    const Case cases[] = {
        {"/d", "", "", ""},       {"/d", "", "", "."},
        {"/d", "", "", ".."},     {"/d", "", "/etc", "passwd"},
        {"/d", "", "../..", "x"}, {"/d", "", "a/../..", "x"},
        {"/d", "", "a//b", "x"},  {"/d", "", "a/", "x"},
        {"/d", "..", "", "x"},    {"/d", "/tmp", "", "x"},
        {"/d", "a/./b", "", "x"}, {"Downloads", "", "", "x"},
        {"", "", "", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(savePathBelow(fileNamed(c.fileName, c.root), c.saveRoot, c.subPath), std::nullopt)
            << c.saveRoot << " | " << c.subPath << " | " << c.root << " | " << c.fileName;
    }
}

// Files carry only a save path and mime; they are numbered in place and the paths return in input
// order.
std::vector<std::string> uniquePaths(const std::vector<std::pair<std::string, std::string>>& in) {
    std::vector<TransferFile> files;
    for (const auto& [path, mime] : in) {
        TransferFile file;
        file.save_path = path;
        file.mime = mime;
        files.push_back(file);
    }
    makeSavePathsUnique(files);
    std::vector<std::string> out;
    for (const TransferFile& file : files) {
        out.push_back(file.save_path);
    }
    return out;
}

TEST(MakeSavePathsUnique, LaterFilesWithATakenPathGetNumberedNames) {
    const std::string dir = kDirectoryMimeType;
    struct Case {
        std::vector<std::pair<std::string, std::string>> in;
        std::vector<std::string> out;
    };
    // A file is numbered before its last extension ("x.tar (1).gz"), a name with only a leading
    // dot or no dot at its end, and a folder always after its whole name; empty paths are neither
    // numbered nor taken. In the last case 251 n, " (1)" and ".txt" would be 259 bytes, so the
    // stem drops to 247.
    const Case cases[] = {
        {{{"/d/a.txt", "text/plain"}, {"/d/b.txt", "text/plain"}}, {"/d/a.txt", "/d/b.txt"}},
        {{{"/d/a.txt", ""}, {"/d/a.txt", ""}, {"/d/a.txt", ""}},
         {"/d/a.txt", "/d/a (1).txt", "/d/a (2).txt"}},
        // A name another file already has is skipped.
        {{{"/d/a.txt", ""}, {"/d/a.txt", ""}, {"/d/a (1).txt", ""}},
         {"/d/a.txt", "/d/a (2).txt", "/d/a (1).txt"}},
        {{{"/d/x.tar.gz", ""}, {"/d/x.tar.gz", ""}}, {"/d/x.tar.gz", "/d/x.tar (1).gz"}},
        {{{"/d/.profile", ""}, {"/d/.profile", ""}}, {"/d/.profile", "/d/.profile (1)"}},
        {{{"/d/noext", ""}, {"/d/noext", ""}}, {"/d/noext", "/d/noext (1)"}},
        {{{"/d/my.photos", dir}, {"/d/my.photos", dir}}, {"/d/my.photos", "/d/my.photos (1)"}},
        {{{"/d/Photos", dir}, {"/d/Photos", "image/png"}}, {"/d/Photos", "/d/Photos (1)"}},
        {{{"/d/p/a.txt", ""}, {"/d/q/a.txt", ""}}, {"/d/p/a.txt", "/d/q/a.txt"}},
        {{{"", ""}, {"", ""}, {"/d/a", ""}}, {"", "", "/d/a"}},
        // Files and folders of one path are numbered each in their own way.
        {{{"/d/a.txt", ""}, {"/d/a.txt", dir}, {"/d/a.txt", ""}, {"/d/a.txt", dir}},
         {"/d/a.txt", "/d/a.txt (1)", "/d/a (1).txt", "/d/a.txt (2)"}},
        // A numbered name still fits a file name.
        {{{"/d/" + std::string(251, 'n') + ".txt", ""},
          {"/d/" + std::string(251, 'n') + ".txt", ""}},
         {"/d/" + std::string(251, 'n') + ".txt", "/d/" + std::string(247, 'n') + " (1).txt"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uniquePaths(c.in), c.out) << c.in.front().first;
    }
}

// A peer may send thousands of files of one name; each gets the next number.
TEST(MakeSavePathsUnique, ManyFilesOfOneNameAreNumberedInTurn) {
    // Every file starts on one path, and files[1] already holds number 2: files[2] gets 1,
    // files[3] skips the taken 2, and files[2] to files[2999] take 1 and 3 to 2999, so the set's
    // size proves no two collide.
    std::vector<TransferFile> files(3000);
    for (TransferFile& file : files) {
        file.save_path = "/d/photo.jpg";
    }
    files[1].save_path = "/d/photo (2).jpg";
    makeSavePathsUnique(files);
    std::set<std::string> paths;
    for (const TransferFile& file : files) {
        paths.insert(file.save_path);
    }
    EXPECT_EQ(paths.size(), files.size());
    EXPECT_EQ(files[0].save_path, "/d/photo.jpg");
    EXPECT_EQ(files[2].save_path, "/d/photo (1).jpg");
    EXPECT_EQ(files[3].save_path, "/d/photo (3).jpg");
    EXPECT_EQ(files.back().save_path, "/d/photo (2999).jpg");
}

}  // namespace
