/*
 * Checks lookups that stay beneath a folder. The fixture builds a "top" folder with files and with
 * symlinks that point inside it, above it, to the root and to nothing. It then opens "top" as an
 * O_PATH descriptor, and every call resolves relative to that descriptor. Results are compared as
 * the text read or as "error <errno>". The table shows that Links::StayInside follows links that
 * land inside top and fails with EXDEV on escapes, while Links::Refused fails with ELOOP on any
 * link. openWalkingWithoutLinks is compared only on success or failure.
 */
#include "platform/beneath.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using platform::Links;
using platform::UniqueFd;

// The folder `folder` ("top") with a file and a sub-folder of its own, a
// secret beside it, and links of every kind inside it.
class BeneathTest : public testing::Test {
protected:
    void SetUp() override {
        writeTextFile(m_dir.file("secret.txt"), "secret");
        writeTextFile(m_dir.file("top/inside.txt"), "inside");
        writeTextFile(m_dir.file("top/a/deep.txt"), "deep");
        link("/", "top/rootfs");
        link("..", "top/up");
        link("../secret.txt", "top/leak.txt");
        link(m_dir.file("top/inside.txt"), "top/absolute-inside.txt");
        link("inside.txt", "top/alias.txt");
        link("..", "top/a/parent");
        link("a", "top/sibling");
        link("nowhere", "top/broken");
        // O_PATH gives a descriptor that serves only as the anchor for relative lookups; it is not
        // used for reading.
        m_top = UniqueFd(::open(m_dir.file("top").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(m_top.valid());
    }
    void link(const std::string& target, const std::string& at) {
        fs::create_symlink(target, m_dir.file(at));
    }
    // The content read through `relative`, or "error <errno>".
    std::string readBeneath(const std::string& relative, Links links) {
        return readFrom(platform::openBeneath(m_top.get(), relative, O_RDONLY, links));
    }
    static std::string readFrom(UniqueFd fd) {
        if (!fd.valid()) {
            // errno is read at once, before anything else can change it.
            return "error " + std::to_string(errno);
        }
        char buffer[64] = {};
        // Reading at most sizeof buffer - 1 bytes keeps the zeroed last byte, so
        // std::string(buffer) always stops at a NUL.
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer - 1);
        return got < 0 ? "error " + std::to_string(errno) : std::string(buffer);
    }

    TempDir m_dir;
    UniqueFd m_top;
};

TEST_F(BeneathTest, LinksLeadNowhereOutsideTheFolder) {
    struct Case {
        const char* path;
        std::string stayInside;  // what Links::StayInside reads
        std::string refused;     // what Links::Refused reads
    };
    const std::string loop = "error " + std::to_string(ELOOP);
    const std::string out = "error " + std::to_string(EXDEV);
    // For example, "alias.txt" points inside, so StayInside reads "inside" while Refused fails
    // with ELOOP. "../secret.txt" holds no link but steps out, so both modes give EXDEV. "broken"
    // follows to nothing, which gives ENOENT.
    const Case cases[] = {
        {"inside.txt", "inside", "inside"},
        {"a/deep.txt", "deep", "deep"},
        {"alias.txt", "inside", loop},
        {"sibling/deep.txt", "deep", loop},
        {"a/parent/inside.txt", "inside", loop},
        {"rootfs/etc/passwd", out, loop},
        {"up/secret.txt", out, loop},
        {"leak.txt", out, loop},
        {"../secret.txt", out, out},
        {"a/../../secret.txt", out, out},
        {"absolute-inside.txt", out, loop},
        {"broken", "error " + std::to_string(ENOENT), loop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(readBeneath(c.path, Links::StayInside), c.stayInside);
        EXPECT_EQ(readBeneath(c.path, Links::Refused), c.refused);
        // The fallback for kernels without the resolution flags refuses the
        // same, though not always with the same error.
        const std::string walked =
            readFrom(platform::openWalkingWithoutLinks(m_top.get(), c.path, O_RDONLY));
        // Any text starting with "error" is cut down to "error", so only success, the content
        // read, or failure is compared.
        EXPECT_EQ(walked.rfind("error", 0) == 0 ? "error" : walked,
                  c.refused.rfind("error", 0) == 0 ? "error" : c.refused);
    }
    // An absolute path is refused with EXDEV even though it names a real file.
    EXPECT_EQ(readBeneath(m_dir.file("secret.txt"), Links::StayInside), out) << "an absolute path";
}

TEST_F(BeneathTest, FoldersAreMadeWithoutFollowingLinks) {
    // Each list element is one folder name, made in order, each inside the one before.
    UniqueFd made = platform::makeFoldersBeneath(m_top.get(), {"new", "deeper"});
    ASSERT_TRUE(made.valid()) << std::strerror(errno);
    EXPECT_TRUE(fs::is_directory(m_dir.file("top/new/deeper")));
    UniqueFd again = platform::makeFoldersBeneath(m_top.get(), {"a"});
    EXPECT_TRUE(again.valid()) << "an existing folder is used as it is";

    // The cases go through links (up, sibling, rootfs), through a file, through "..", and through
    // a name holding "/"; every one must be refused.
    for (const std::vector<std::string>& through : {std::vector<std::string>{"up", "made"},
                                                    {"sibling", "made"},
                                                    {"rootfs", "tmp"},
                                                    {"inside.txt", "x"},
                                                    {".."},
                                                    {"a/b"}}) {
        SCOPED_TRACE(through.front());
        EXPECT_FALSE(platform::makeFoldersBeneath(m_top.get(), through).valid());
    }
    // Nothing appears where the links or ".." would have led.
    EXPECT_FALSE(fs::exists(m_dir.file("made")));
    EXPECT_FALSE(fs::exists(m_dir.file("top/a/made")));
    EXPECT_FALSE(fs::exists(m_dir.file("x")));
}

}  // namespace
