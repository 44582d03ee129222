#include "engine/savepaths.h"

#include "engine/mimetypes.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uniquePaths(c.in), c.out) << c.in.front().first;
    }
}

// A peer may send thousands of files of one name; each gets the next number.
TEST(MakeSavePathsUnique, ManyFilesOfOneNameAreNumberedInTurn) {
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
