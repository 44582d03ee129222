/*
 * Tests which URL is opened for a received or a sent file. A received path or file URL opens
 * itself when it is a plain file, a folder or not there yet. It opens its containing folder when
 * the item could run something: an execute bit, a launcher or archive name, a symbolic link, or a
 * special file such as a socket. Text that is not a local absolute path, or a file URL for this
 * host, gives "". A sent file becomes a re-encoded file URL, and media URLs give "".
 */
#include "bridge/openablefileurl.h"
#include "core/util/fileurl.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(ReceivedFileOpenUrl, OnlyFilesThatCanOnlyBeShownAreOpenedThemselves) {
    TempDir dir;
    const std::string folder = dir.file("in box");
    fs::create_directories(folder + "/sub folder");
    // Writes the same small shell script under each name and sets its mode, so cases differ only
    // by name and permission bits.
    const auto place = [&folder](const std::string& name, mode_t mode) {
        const std::string path = folder + "/" + name;
        writeTextFile(path, "#!/bin/sh\necho hi\n");
        ::chmod(path.c_str(), mode);
        return path;
    };
    const std::string folderUrl = fileurl::fromPath(folder);

    struct Case {
        const char* what;
        std::string path;
        std::string url;
    };
    const std::string photo = place("photo.JPG", 0644);
    const std::string program = place("tool", 0755);
    // Mode 0610 sets only the group execute bit, and that alone counts as executable.
    const std::string groupExec = place("notes.txt", 0610);
    const std::string launcher = place("evil.desktop", 0644);
    const std::string jar = place("App.JAR", 0644);
    // The name alone makes it open its folder, since mode 0600 has no execute bit.
    const std::string script = place("run.sh", 0600);
    const std::string link = folder + "/link.txt";
    // The link points at the plain photo, yet the link itself opens its folder.
    fs::create_symlink(photo, link);
    // A folder path with a trailing slash gives the folder's URL without the slash. A missing
    // plain file opens itself, while a missing launcher opens its folder, so the name is judged
    // without the file being there.
    const Case cases[] = {
        {"plain document", photo, fileurl::fromPath(photo)},
        {"executable by its owner", program, folderUrl},
        {"executable by its group only", groupExec, folderUrl},
        {"desktop launcher", launcher, folderUrl},
        {"Java archive, any case", jar, folderUrl},
        {"shell script without an execute bit", script, folderUrl},
        {"symbolic link", link, folderUrl},
        {"folder", folder + "/sub folder", fileurl::fromPath(folder + "/sub folder")},
        {"folder with a trailing slash", folder + "/sub folder/",
         fileurl::fromPath(folder + "/sub folder")},
        {"not there yet", folder + "/later.pdf", fileurl::fromPath(folder + "/later.pdf")},
        {"launcher not there yet", folder + "/later.desktop", folderUrl},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(receivedFileOpenUrl(c.path), c.url) << c.what;
        // Each case is checked both as a path and as its file URL, and both must give the same
        // answer.
        EXPECT_EQ(receivedFileOpenUrl(fileurl::fromPath(c.path)), c.url) << c.what << " (URL)";
    }
}

TEST(ReceivedFileOpenUrl, SocketsAndOtherKindsShowTheirFolder) {
    TempDir dir;
    const std::string path = dir.file("s");
    // Binding a Unix socket leaves a socket file at the path, which is neither a regular file nor
    // a folder.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path has a fixed size, and the path must fit with room for the terminating zero that the
    // zeroed address already holds.
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(receivedFileOpenUrl(path), fileurl::fromPath(dir.str()));
    ::close(fd);
}

TEST(ReceivedFileOpenUrl, NothingForPathsThatAreNotLocalAndAbsolute) {
    // A file URL naming another host is refused as not local.
    for (const std::string text :
         {"", "relative/a.txt", "https://host/a.txt", "file:///bad%zz", "file://otherhost/a.txt"}) {
        EXPECT_EQ(receivedFileOpenUrl(text), "") << text;
    }
}

TEST(LaunchableFileName, JudgedByTheLastExtension) {
    EXPECT_TRUE(isLaunchableFileName("a.desktop"));
    EXPECT_TRUE(isLaunchableFileName("/x/y/Setup.EXE"));
    // Only the last extension counts: report.pdf.exe is launchable, setup.exe.pdf is not, and a
    // name that is only ".sh" has no extension.
    EXPECT_TRUE(isLaunchableFileName("report.pdf.exe"));
    EXPECT_FALSE(isLaunchableFileName("setup.exe.pdf"));
    EXPECT_FALSE(isLaunchableFileName(".sh"));
    EXPECT_FALSE(isLaunchableFileName("notes"));
    // An extension on a folder in the path does not count, only the file name's.
    EXPECT_FALSE(isLaunchableFileName("/x.sh/notes.txt"));
}

TEST(SentFileOpenUrl, AFileUrlOfTheSentFile) {
    // The space becomes %20 and the percent sign %25.
    EXPECT_EQ(sentFileOpenUrl("/a/b c%.txt"), "file:///a/b%20c%25.txt");
    EXPECT_EQ(sentFileOpenUrl("file:///a/b%20c.txt"), "file:///a/b%20c.txt");
    // Re-encoded, so the URL always reads back as the same path.
    EXPECT_EQ(sentFileOpenUrl("file:///a/b c"), "file:///a/b%20c");
    // Media URLs give "" whatever the case of the scheme.
    EXPECT_EQ(sentFileOpenUrl("media://asset/1"), "");
    EXPECT_EQ(sentFileOpenUrl("MEDIA://asset/1"), "");
    EXPECT_EQ(sentFileOpenUrl(""), "");
}

}  // namespace
