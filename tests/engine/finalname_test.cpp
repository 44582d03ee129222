#include "core/store/taskdirfiledb.h"
#include "core/store/transfertaskdb.h"
#include "core/util/pathutil.h"
#include "engine/filedownload.h"
#include "engine/folderdatabases.h"
#include "engine/savepaths.h"
#include "platform/uniquefd.h"
#include "tests/engine/receivetesting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

// A received file is done only once it stands under its final name, and
// that name always fits the save folder, whatever the sender named it.

namespace {

namespace fs = std::filesystem;
constexpr int64_t kChunk = kSmallChunk;

bool anyReportWithStatus(const FakeSender& sender, const std::string& fid, int32_t status) {
    const std::vector<TransferFileStatus> reports = sender.reportsOf(fid);
    return std::any_of(reports.begin(), reports.end(),
                       [status](const TransferFileStatus& st) { return st.status == status; });
}

// The offset of the first read of `fid` (and `subpath`) from the read
// numbered `from` on; -1 when there is none.
int64_t firstReadOffset(const FakeSender& sender, size_t from, const std::string& fid,
                        const std::string& subpath) {
    const std::vector<FakeSender::Read> reads = sender.reads();
    for (size_t i = from; i < reads.size(); ++i) {
        if (reads[i].fid == fid && reads[i].subpath == subpath) {
            return reads[i].offset;
        }
    }
    return -1;
}

// Every name below `root` (files and folders), so a test can hold each to
// the file-name limit.
std::vector<std::string> namesBelow(const std::string& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// `text`, `n` times over.
std::string times(const std::string& text, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += text;
    }
    return out;
}

// The most bytes a path may have: PATH_MAX counts its terminating NUL.
constexpr size_t kMaxPathBytes = PATH_MAX - 1;

// The folders "deep", "deep/d...", ... (below the save folder `root`), each
// in the one before, with names of 250 bytes but the last, whose name makes
// the path of its file `name` exactly kMaxPathBytes long: that file's
// temporary path, longer by its tag, passes the limit.
std::vector<std::string> deepFolders(const std::string& root, const std::string& name) {
    const auto pathSize = [&](const std::string& relative) {
        return root.size() + 1 + relative.size();
    };
    std::vector<std::string> folders{"deep"};
    // Room for one more, a last one of a byte and the file.
    while (pathSize(folders.back()) + 251 + 2 + 1 + name.size() <= kMaxPathBytes) {
        folders.push_back(folders.back() + "/" + std::string(250, 'd'));
    }
    const size_t rest = kMaxPathBytes - pathSize(folders.back()) - 2 - name.size();
    folders.push_back(folders.back() + "/" + std::string(rest, 'e'));
    return folders;
}

// Writes, and looks for, the file `name` in `folder` as the engine does: from
// the folder, so that the whole path may pass the limit.
bool writeIn(const std::string& folder, const std::string& name, const std::string& content) {
    const platform::UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const platform::UniqueFd file(
        dir.valid()
            ? ::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)
            : -1);
    return file.valid() && ::write(file.get(), content.data(), content.size()) ==
                               static_cast<ssize_t>(content.size());
}

bool standsIn(const std::string& folder, const std::string& name) {
    const platform::UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    return dir.valid() && ::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

class FinalNameTest : public ReceiveTest {};

enum class Kind { PlainFile, FolderEntry };
enum class Damage { SaveFolderRemoved, TemporaryRemoved, TemporaryReplacedByAFolder };
enum class When { DuringTheTransfer, RightBeforeTheMove };

// The save folder, or the temporary file alone, goes away while a file is
// fetched or right before it gets its name: the file fails on both sides and
// nothing reports it done. The next start fetches it again from 0 (its
// temporary file is gone) and it arrives whole.
TEST_F(FinalNameTest, AFileGoneBeforeItsNameFailsOnBothSidesThenArrivesWhole) {
    m_sender.setChunkSize(kChunk);
    uint32_t seed = 0;
    for (const Kind kind : {Kind::PlainFile, Kind::FolderEntry}) {
        for (const Damage damage : {Damage::SaveFolderRemoved, Damage::TemporaryRemoved,
                                    Damage::TemporaryReplacedByAFolder}) {
            for (const When when : {When::DuringTheTransfer, When::RightBeforeTheMove}) {
                const bool plain = kind == Kind::PlainFile;
                SCOPED_TRACE(std::string(plain ? "plain file" : "folder entry") + ", damage " +
                             std::to_string(static_cast<int>(damage)) +
                             (when == When::DuringTheTransfer ? ", during the transfer"
                                                              : ", right before the move"));
                const std::string content = patternBytes(6 * kChunk + 5, ++seed);
                const auto [transfer, fid, subpath, target, temporary] =
                    sendOneFile("big.bin", content, plain);
                const auto doDamage = [damage, temporary, saves = m_saves.str()] {
                    if (damage == Damage::SaveFolderRemoved) {
                        fs::remove_all(saves);
                        return;
                    }
                    fs::remove(temporary);
                    if (damage == Damage::TemporaryReplacedByAFolder) {
                        fs::create_directory(temporary);
                    }
                };
                auto done = std::make_shared<std::atomic<bool>>(false);
                if (when == When::DuringTheTransfer) {
                    m_sender.setReadFault([=](const FakeSender::Read& read, httplib::Response&) {
                        if (read.fid == fid && read.subpath == subpath &&
                            read.offset == 3 * kChunk && !done->exchange(true)) {
                            doDamage();
                        }
                        return false;
                    });
                } else {
                    setBeforeNamingHookForTesting([=](const std::string& path) {
                        if (path == temporary && !done->exchange(true)) {
                            doDamage();
                        }
                    });
                }
                const bool ended = runToEnd(transfer);
                m_sender.setReadFault(nullptr);
                setBeforeNamingHookForTesting(nullptr);
                ASSERT_TRUE(ended);
                ASSERT_TRUE(done->load());

                const TransferFileStatus st = fileOf(transfer.key(), fid).st;
                const int gone =
                    when == When::RightBeforeTheMove && damage == Damage::TemporaryReplacedByAFolder
                        ? EISDIR
                        : ENOENT;
                const std::string error =
                    when == When::DuringTheTransfer
                        ? std::string("Failed to write file. ") + std::strerror(ENOENT)
                        : "File rename failed. file: " + target + ". " + std::strerror(gone);
                EXPECT_EQ(st.status, TransferFileStatus::kFailed);
                EXPECT_FALSE(st.remote);
                EXPECT_EQ(st.error, error);
                EXPECT_EQ(entryOf(transfer.key()).task.st.successes, 0);
                EXPECT_EQ(entryOf(transfer.key()).task.st.failed, 1);
                EXPECT_FALSE(fs::exists(target));
                ASSERT_TRUE(waitUntil([&] {
                    return anyReportWithStatus(m_sender, fid, TransferFileStatus::kFailed);
                }));
                EXPECT_FALSE(anyReportWithStatus(m_sender, fid, TransferFileStatus::kDone));
                EXPECT_EQ(m_sender.reportsOf(fid).back().error, error);

                // The user puts things right and starts the task again.
                fs::create_directories(m_saves.str());
                fs::remove_all(temporary);
                const size_t readsBefore = m_sender.reads().size();
                ASSERT_TRUE(runToEnd(transfer));
                EXPECT_EQ(fileOf(transfer.key(), fid).st.status, TransferFileStatus::kDone);
                EXPECT_EQ(entryOf(transfer.key()).task.st.successes, 1);
                EXPECT_EQ(sha256OfFile(target), sha256Hex(content));
                EXPECT_EQ(firstReadOffset(m_sender, readsBefore, fid, subpath), 0);
            }
        }
    }
}

// A file recorded done when the task starts is moved to its name if its
// temporary file is still there. Something else at the temporary name is
// never given the file's name: the file is fetched again (and fails while
// that thing stays). Nothing at all there means the file got its name
// before and the user has since moved or deleted it: it stays done and is
// not fetched again.
TEST_F(FinalNameTest, AtTheStartOnlyTheRecordedFileItselfGetsItsName) {
    enum class Recorded { PlainFile, EntryOfAnUnfinishedFolder, EntryOfADoneFolder };
    struct Case {
        const char* what;
        Recorded recorded;
        bool folderAtTheTemporaryName;
    };
    const Case cases[] = {
        {"plain file, a folder at its temporary name", Recorded::PlainFile, true},
        {"entry, a folder at its temporary name", Recorded::EntryOfAnUnfinishedFolder, true},
        {"entry of a done folder, a folder at its temporary name", Recorded::EntryOfADoneFolder,
         true},
        {"plain file, deleted by the user after it was named", Recorded::PlainFile, false},
        {"entry, deleted by the user after it was named", Recorded::EntryOfAnUnfinishedFolder,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string content = "the finished download";
        const int64_t size = static_cast<int64_t>(content.size());
        const bool plain = c.recorded == Recorded::PlainFile;
        const auto [transfer, fid, subpath, target, temporary] =
            sendOneFile("a.txt", content, plain);
        TransferTaskDb store(TransferTaskDb::Direction::Receive);
        if (plain || c.recorded == Recorded::EntryOfADoneFolder) {
            ASSERT_TRUE(store.saveFileStatus(transfer.received.uid, fid, makeStatus(1, size)));
        }
        if (!plain) {
            const std::shared_ptr<TaskDirFileDb> db = folderDatabase(transfer.key(), fid);
            std::vector<DirTaskEntry> entries(1);
            entries[0].subpath = "a.txt";
            entries[0].total = size;
            ASSERT_TRUE(db->addEntries(entries));
            ASSERT_TRUE(db->setEntryStatus("a.txt", 1, size, ""));
        }
        if (c.folderAtTheTemporaryName) {
            writeTextFile(temporary + "/kept.txt", "the user's");
        }
        const size_t readsBefore = m_sender.reads().size();

        ASSERT_TRUE(runToEnd(transfer));
        EXPECT_FALSE(fs::exists(target));
        if (!c.folderAtTheTemporaryName) {
            EXPECT_EQ(fileOf(transfer.key(), fid).st.status, TransferFileStatus::kDone);
            EXPECT_EQ(firstReadOffset(m_sender, readsBefore, fid, subpath), -1) << "fetched again";
            continue;
        }
        EXPECT_EQ(readTextFile(temporary + "/kept.txt"), "the user's");
        EXPECT_EQ(fileOf(transfer.key(), fid).st.status, TransferFileStatus::kFailed);
        EXPECT_EQ(entryOf(transfer.key()).task.st.successes, 0);
        EXPECT_EQ(entryOf(transfer.key()).task.st.failed, 1);
        ASSERT_TRUE(waitUntil(
            [&] { return anyReportWithStatus(m_sender, fid, TransferFileStatus::kFailed); }));
        EXPECT_FALSE(anyReportWithStatus(m_sender, fid, TransferFileStatus::kDone));

        fs::remove_all(temporary);
        ASSERT_TRUE(runToEnd(transfer));
        EXPECT_EQ(fileOf(transfer.key(), fid).st.status, TransferFileStatus::kDone);
        EXPECT_EQ(readTextFile(target), content);
    }
}

// A folder nested so deep that the temporary paths of its deepest files are
// too long for a path, while their own paths are not: every file is written
// and named from its folder, and arrives whole under its name.
TEST_F(FinalNameTest, FilesWhoseTemporaryPathsPassThePathLimitArriveWhole) {
    const std::vector<std::string> folders = deepFolders(m_saves.str(), "f.txt");
    ASSERT_EQ(saved(folders.back() + "/f.txt").size(), kMaxPathBytes);
    const auto contentAt = [](size_t level) { return "level " + std::to_string(level); };
    for (size_t level = 0; level < folders.size(); ++level) {
        writeSource(folders[level] + "/f.txt", contentAt(level));
    }
    const Transfer transfer = makeTransfer({m_sources.file("deep")});
    ASSERT_TRUE(runToEnd(transfer));
    const TransferFileStatus st = fileOf(transfer.key(), transfer.file("deep").uid).st;
    EXPECT_EQ(st.status, TransferFileStatus::kDone) << st.error;
    EXPECT_EQ(entryOf(transfer.key()).task.st.failed, 0);
    for (size_t level = 0; level < folders.size(); ++level) {
        EXPECT_EQ(readTextFile(saved(folders[level] + "/f.txt")), contentAt(level))
            << "level " << level;
    }
    for (const std::string& name : namesBelow(m_saves.str())) {
        EXPECT_EQ(name.find(kDownloadingSuffix), std::string::npos) << name;
    }
}

// A file recorded done whose bytes wait under a temporary name too long for
// a path (the device stopped between the two steps) gets its name at the
// next start, and is not fetched again.
TEST_F(FinalNameTest, ADeepFileRecordedDoneGetsItsNameAtTheNextStart) {
    const std::string content = "the finished download";
    const int64_t size = static_cast<int64_t>(content.size());
    for (const Kind kind : {Kind::PlainFile, Kind::FolderEntry}) {
        const bool plain = kind == Kind::PlainFile;
        SCOPED_TRACE(plain ? "plain file" : "folder entry");
        emptySaveFolder();
        fs::remove_all(m_sources.file("deep"));
        const std::vector<std::string> folders = deepFolders(m_saves.str(), "f.txt");
        const std::string deepest = folders.back();
        Transfer transfer;
        std::string fid;
        std::string subpath;
        std::string temporary;
        if (plain) {
            transfer = makeTransfer({writeSource("f.txt", content)});
            transfer.receivedFiles[0].save_path = saved(deepest + "/f.txt");
            storeReceived(transfer);
            fid = transfer.file("f.txt").uid;
            temporary = temporaryNameOf(transfer, "f.txt");
            ASSERT_TRUE(TransferTaskDb(TransferTaskDb::Direction::Receive)
                            .saveFileStatus(transfer.received.uid, fid, makeStatus(1, size)));
        } else {
            writeSource(deepest + "/f.txt", content);
            transfer = makeTransfer({m_sources.file("deep")});
            fid = transfer.file("deep").uid;
            subpath = deepest.substr(std::string("deep/").size()) + "/f.txt";
            temporary = entryTemporaryNameOf(transfer, "deep", subpath);
            const std::shared_ptr<TaskDirFileDb> db = folderDatabase(transfer.key(), fid);
            std::vector<DirTaskEntry> entries(1);
            entries[0].subpath = subpath;
            entries[0].total = size;
            ASSERT_TRUE(db->addEntries(entries));
            ASSERT_TRUE(db->setEntryStatus(subpath, 1, size, ""));
        }
        fs::create_directories(saved(deepest));
        ASSERT_TRUE(writeIn(saved(deepest), temporary, content));
        const size_t readsBefore = m_sender.reads().size();

        ASSERT_TRUE(runToEnd(transfer));
        const TransferFileStatus st = fileOf(transfer.key(), fid).st;
        EXPECT_EQ(st.status, TransferFileStatus::kDone) << st.error;
        EXPECT_EQ(readTextFile(saved(deepest + "/f.txt")), content);
        EXPECT_FALSE(standsIn(saved(deepest), temporary));
        EXPECT_EQ(firstReadOffset(m_sender, readsBefore, fid, subpath), -1) << "fetched again";
    }
}

// The name a file is saved under fits the save folder's file-name limit
// (255 bytes here) also after ":", "%" and "?" took three bytes each and a
// taken target added " (n)": what gives way is the part before the
// extension, never inside a character. Control and bidirectional formatting
// characters are saved as stand-ins. A plain file is named as the interface
// places it when the task is accepted; a folder's entries keep their names
// otherwise.
TEST_F(FinalNameTest, SavedNamesFitAndShowEveryCharacter) {
    const std::string mark = "\xef\xbf\xbd";
    const std::string e = "\xc3\xa9";  // two bytes
    // 224 bytes with 20 colons: 264 once they are escaped.
    const std::string colons = times(std::string(9, 'x') + ":", 20) + std::string(20, 'y');
    struct Saved {
        std::string taken;  // a file of the user's at this name first, if any
        std::string name;
    };
    struct Case {
        const char* what;
        std::string sent;
        Saved plain;
        Saved inFolder;
    };
    const Case cases[] = {
        {"escape sequence and bell",
         "a\x1b[1mb\x07.txt",
         {"", "a" + mark + "[1mb" + mark + ".txt"},
         {"", "a" + mark + "[1mb" + mark + ".txt"}},
        {"right-to-left override",
         "photo\u202egnp.exe",
         {"", "photo" + mark + "gnp.exe"},
         {"", "photo" + mark + "gnp.exe"}},
        {"line breaks and tab",
         "l\nr\rt\t.txt",
         {"", "l%0ar%0dt%09.txt"},
         {"", "l" + mark + "r" + mark + "t" + mark + ".txt"}},
        {"255 bytes",
         std::string(251, 'n') + ".txt",
         {"", std::string(251, 'n') + ".txt"},
         {"", std::string(251, 'n') + ".txt"}},
        {"255 bytes, target taken",
         std::string(251, 'n') + ".txt",
         {std::string(251, 'n') + ".txt", std::string(247, 'n') + " (1).txt"},
         {std::string(251, 'n') + ".txt", std::string(247, 'n') + " (1).txt"}},
        {"224 bytes with 20 colons",
         colons + ".txt",
         {"", times(std::string(9, 'x') + "%3a", 20) + std::string(11, 'y') + ".txt"},
         {"", colons + ".txt"}},
        {"255 bytes with an escape, target taken",
         ":" + std::string(250, 'n') + ".txt",
         {"%3a" + std::string(248, 'n') + ".txt", "%3a" + std::string(244, 'n') + " (1).txt"},
         {":" + std::string(250, 'n') + ".txt", ":" + std::string(246, 'n') + " (1).txt"}},
        {"two-byte characters at the cut",
         "::" + times(e, 124) + ".txt",
         {"", "%3a%3a" + times(e, 122) + ".txt"},
         {"::" + times(e, 124) + ".txt", "::" + times(e, 122) + " (1).txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptySaveFolder();
        fs::remove_all(m_sources.path());
        const std::string content = "content of " + std::string(c.what);
        const std::string plainSource = writeSource(c.sent, content);
        writeSource("tree/" + c.sent, content);
        Transfer transfer = makeTransfer({plainSource, m_sources.file("tree")});
        for (TransferFile& file : transfer.receivedFiles) {
            if (file.file_name == c.sent) {
                // As the interface places it when the task is accepted.
                file.save_path = *savePathBelow(file, m_saves.str(), "");
            }
        }
        storeReceived(transfer);
        if (!c.plain.taken.empty()) {
            writeTextFile(saved(c.plain.taken), "the user's");
        }
        if (!c.inFolder.taken.empty()) {
            writeTextFile(saved("tree/" + c.inFolder.taken), "the user's");
        }

        ASSERT_TRUE(runToEnd(transfer));
        ASSERT_TRUE(drainTaskQueue());
        EXPECT_EQ(entryOf(transfer.key()).task.st.successes, 2);
        EXPECT_EQ(readTextFile(saved(c.plain.name)), content);
        EXPECT_EQ(readTextFile(saved("tree/" + c.inFolder.name)), content);
        // The row shows and opens the file where it is.
        EXPECT_EQ(fileOf(transfer.key(), transfer.file(c.sent).uid).save_path, saved(c.plain.name));
        if (!c.plain.taken.empty()) {
            EXPECT_EQ(readTextFile(saved(c.plain.taken)), "the user's");
        }
        if (!c.inFolder.taken.empty()) {
            EXPECT_EQ(readTextFile(saved("tree/" + c.inFolder.taken)), "the user's");
        }
        for (const std::string& name : namesBelow(m_saves.str())) {
            EXPECT_LE(name.size(), kMaxFileNameBytes) << name;
            EXPECT_EQ(name.find(kDownloadingSuffix), std::string::npos) << name;
        }
    }
}

// Names in a folder's listing have no bound of their own: a sub-folder and
// a file whose names are longer than a file name may be are saved under
// shortened names (the file keeps its extension), and the file arrives.
TEST_F(FinalNameTest, ListedNamesLongerThanAFileNameAreShortened) {
    const std::string e = "\xc3\xa9";
    const std::string longFile = times(e, 130) + ".txt";
    const std::string longFolder(300, 'd');
    const std::string inner = "the inner file";
    const std::string outer = "the outer file";
    writeSource("tree/placeholder.txt", "");
    const Transfer transfer = makeTransfer({m_sources.file("tree")});
    const std::string fid = transfer.file("tree").uid;
    const auto entry = [](const std::string& name, bool isdir, size_t total) {
        return "{\"subpath\":\"" + name + "\",\"isdir\":" + (isdir ? "true" : "false") +
               ",\"total\":" + std::to_string(total) + "}";
    };
    m_sender.setReadFault([=](const FakeSender::Read& read, httplib::Response& res) {
        std::string body;
        if (read.subpath.empty()) {
            body =
                "[" + entry(longFolder, true, 0) + "," + entry(longFile, false, outer.size()) + "]";
        } else if (read.subpath == longFolder) {
            body = "[" + entry("f.txt", false, inner.size()) + "]";
        } else if (read.subpath == longFile) {
            body = outer;
        } else if (read.subpath == longFolder + "/f.txt") {
            body = inner;
        } else {
            return false;
        }
        res.set_header("X-EOF", "1");
        res.set_content(body, "application/octet-stream");
        return true;
    });
    const bool ended = runToEnd(transfer);
    m_sender.setReadFault(nullptr);
    ASSERT_TRUE(ended);
    EXPECT_EQ(fileOf(transfer.key(), fid).st.status, TransferFileStatus::kDone)
        << fileOf(transfer.key(), fid).st.error;
    const std::string shortFile = times(e, 125) + ".txt";
    EXPECT_EQ(readTextFile(saved("tree/" + shortFile)), outer);
    EXPECT_EQ(readTextFile(saved("tree/" + std::string(kMaxFileNameBytes, 'd') + "/f.txt")), inner);
}

// A plain file whose place was recorded with a name too long for the save
// folder (by a version that did not fit names) is saved under the fitted
// name, and the row takes that place.
TEST_F(FinalNameTest, ARecordedPlaceTooLongIsFittedAndRecordedAnew) {
    // 255 bytes, 257 once the colon is escaped.
    const std::string sent = "report:" + std::string(244, 'r') + ".txt";
    Transfer transfer = makeTransfer({writeSource(sent, "the report")});
    transfer.receivedFiles[0].save_path = saved(pathutil::encodeFileNameWin(sent));
    storeReceived(transfer);
    ASSERT_TRUE(runToEnd(transfer));
    ASSERT_TRUE(drainTaskQueue());
    const std::string fitted = "report%3a" + std::string(242, 'r') + ".txt";
    EXPECT_EQ(readTextFile(saved(fitted)), "the report");
    EXPECT_EQ(fileOf(transfer.key(), transfer.receivedFiles[0].uid).save_path, saved(fitted));
    std::vector<TransferFile> stored;
    ASSERT_EQ(
        TransferTaskDb(TransferTaskDb::Direction::Receive).files(transfer.received.uid, stored), 1);
    EXPECT_EQ(stored[0].save_path, saved(fitted));
}

}  // namespace
