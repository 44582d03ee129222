/*
 * Tests how a file's save path is built from a save folder, an optional sub path, the file's root
 * and its name. The folder may be given as a path or as a file URL, and both give the same result.
 * Characters such as ':', '%', '?' and '/' in a name are escaped, so each name stays one path
 * component. Names, roots, sub paths and URLs that are refused also clear any earlier save path,
 * and a list gives each file a unique path by adding " (n)" before the extension.
 */
#include "bridge/exptransferfile.h"
#include "bridge/exptransferfilelist.h"
#include "bridge/exptransfertask.h"
#include "core/util/fileurl.h"
#include "core/util/safejoin.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Sets only the name and the root, the two fields the save path uses besides the folder and sub
// path.
ExpTransferFile named(const std::string& fileName, const std::string& root = "") {
    ExpTransferFile file;
    file.setFileName(fileName);
    file.setRoot(root);
    return file;
}

TEST(SetSaveRoot, PathAndUrlGiveTheSameSavePath) {
    struct Case {
        std::string saveRoot;
        std::string subPath;
        std::string root;
        std::string fileName;
        std::string savePath;
    };
    // Escaping, traced through the cases: '%' becomes "%25", '?' becomes "%3f" and ':' becomes
    // "%3a", while spaces, '#' and non-ASCII letters are kept; each '/' in
    // "../../.ssh/authorized_keys" becomes "%2f", so the whole name stays one file inside "/d".
    const Case cases[] = {
        {"/Users/a/Downloads", "", "", "a:b.txt", "/Users/a/Downloads/a%3ab.txt"},
        {"/Users/a/Downloads", "x", "Photos", "a:b.txt", "/Users/a/Downloads/x/Photos/a%3ab.txt"},
        {"/home/u/My Files #1", "", "", "50% off?.pdf", "/home/u/My Files #1/50%25 off%3f.pdf"},
        {"/home/u/Grüße", "", "", "写真.jpg", "/home/u/Grüße/写真.jpg"},
        {"/d", "", "", "../../.ssh/authorized_keys", "/d/..%2f..%2f.ssh%2fauthorized_keys"},
    };
    for (const Case& c : cases) {
        ExpTransferFile byPath = named(c.fileName, c.root);
        EXPECT_TRUE(byPath.setSaveRootPath(c.saveRoot, c.subPath));
        EXPECT_EQ(byPath.savePath(), c.savePath);

        ExpTransferFile byUrl = named(c.fileName, c.root);
        EXPECT_TRUE(byUrl.setSaveRootUrl(fileurl::fromPath(c.saveRoot), c.subPath));
        EXPECT_EQ(byUrl.savePath(), c.savePath);
        // With no sub path, a folder URL with a trailing slash must give the same path as one
        // without.
        if (c.subPath.empty()) {
            ExpTransferFile folderUrl = named(c.fileName, c.root);
            EXPECT_TRUE(folderUrl.setSaveRootUrl(fileurl::fromPath(c.saveRoot) + "/"));
            EXPECT_EQ(folderUrl.savePath(), c.savePath);
        }
    }
}

TEST(SetSaveRoot, HostileNamesAndRootsAreRefusedAndLeaveNoPath) {
    struct Case {
        std::string url;
        std::string subPath;
        std::string root;
        std::string fileName;
    };
    const std::string downloads = "file:///home/u/Downloads";
    // Refused: empty, "." and ".." names; an absolute, climbing or doubled-slash root; a ".." or
    // absolute sub path; a URL that is not a file URL, a bare path, a bad percent escape and empty
    // text.
    const Case cases[] = {
        {downloads, "", "", ""},
        {downloads, "", "", "."},
        {downloads, "", "", ".."},
        {downloads, "", "/etc", "cron.d"},
        {downloads, "", "../..", "x"},
        {downloads, "", "ok/../../..", "x"},
        {downloads, "", "a//b", "x"},
        {downloads, "..", "", "x"},
        {downloads, "/etc", "", "x"},
        {"https://example.invalid/dir", "", "", "x"},
        {"media://library", "", "", "x"},
        {"/home/u/Downloads", "", "", "x"},
        {"file:///home/u/bad%zz", "", "", "x"},
        {"", "", "", "x"},
    };
    for (const Case& c : cases) {
        ExpTransferFile file = named(c.fileName, c.root);
        // A refusal must clear this earlier path, so a stale one cannot be used afterwards.
        file.setSavePath("/home/u/Downloads/previous");
        EXPECT_FALSE(file.setSaveRootUrl(c.url, c.subPath))
            << c.url << " | " << c.subPath << " | " << c.root << " | " << c.fileName;
        EXPECT_EQ(file.savePath(), "") << c.fileName;
    }
}

TEST(SetSaveRoot, EverySavePathOfAListStaysInsideTheFolderAndIsUnique) {
    const std::string folder = "/home/u/Downloads";
    ExpTransferFileList list;
    for (const char* name :
         {"a.txt", "a.txt", "a (1).txt", "a:b", "a:b", "/etc/passwd", "..x", "a.txt"}) {
        list.add(named(name));
    }
    list.add(named("a.txt", "sub"));
    list.add(named("a.txt", "sub"));

    EXPECT_TRUE(list.setSaveRootUrl(fileurl::fromPath(folder)));

    std::set<std::string> paths;
    for (const TransferFile& file : list.p()) {
        // Every path must lie inside the folder and none may be the folder itself.
        EXPECT_TRUE(pathutil::isInside(folder, file.save_path)) << file.save_path;
        EXPECT_NE(file.save_path, folder);
        paths.insert(file.save_path);
    }
    // As many distinct paths as files means no two files share a save path.
    EXPECT_EQ(paths.size(), list.p().size());
    EXPECT_EQ(list.get(0)->savePath(), folder + "/a.txt");
    EXPECT_EQ(list.get(1)->savePath(), folder + "/a (2).txt");
    EXPECT_EQ(list.get(2)->savePath(), folder + "/a (1).txt");
    EXPECT_EQ(list.get(3)->savePath(), folder + "/a%3ab");
    EXPECT_EQ(list.get(4)->savePath(), folder + "/a%3ab (1)");
    EXPECT_EQ(list.get(7)->savePath(), folder + "/a (3).txt");
    EXPECT_EQ(list.get(8)->savePath(), folder + "/sub/a.txt");
    EXPECT_EQ(list.get(9)->savePath(), folder + "/sub/a (1).txt");
}

TEST(SetSaveRoot, AListReportsARefusedFileAndPlacesTheOthers) {
    ExpTransferFileList list;
    list.add(named("good.txt"));
    list.add(named(".."));
    list.add(named("other.txt"));

    // One refused name makes the call return false, yet the other files still get their paths; the
    // refused one keeps none.
    EXPECT_FALSE(list.setSaveRootUrl("file:///d"));

    EXPECT_EQ(list.get(0)->savePath(), "/d/good.txt");
    EXPECT_EQ(list.get(1)->savePath(), "");
    EXPECT_EQ(list.get(2)->savePath(), "/d/other.txt");
}

TEST(SetSaveRoot, AcceptingAPeersOfferIgnoresItsRootAndNames) {
    // An offer whose task root and file members try to choose the place.
    const std::string offer = R"({"uid": "11111111-2222-4333-8444-555555555555",
        "root": "/etc", "files": [
            {"uid": "f1", "file_name": "passwd", "root": "/etc", "save_path": "/etc/passwd"},
            {"uid": "f2", "file_name": "../../../etc/shadow"},
            {"uid": "f3", "file_name": "passwd"}]})";
    ExpTransferTask task;
    ExpTransferFileList files;
    task.fromJSON(offer, files);

    // After fromJSON has dropped the offer's roots and save path, the slashes in the second name
    // are escaped and the repeated "passwd" is numbered " (1)".
    ASSERT_TRUE(files.setSaveRootUrl("file:///home/u/Downloads"));

    EXPECT_EQ(files.get(0)->savePath(), "/home/u/Downloads/passwd");
    EXPECT_EQ(files.get(1)->savePath(), "/home/u/Downloads/..%2f..%2f..%2fetc%2fshadow");
    EXPECT_EQ(files.get(2)->savePath(), "/home/u/Downloads/passwd (1)");
}

}  // namespace
