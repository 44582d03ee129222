/*
 * Helpers and a fixture for engine receive tests: digests and patterned bytes to check received
 * content, a poll loop, a scripted listing fault for the fake sender, and ReceiveTest, which
 * builds both devices' records of a task, stores them and runs the engine over them. SetUp starts
 * the fake sender, fills one engine configuration and starts the engine; restarts and limit
 * changes reuse that configuration. A test usually writes sources, calls makeTransfer or
 * sendOneFile, then runToEnd, and inspects the engine's copy of the task through entryOf and
 * fileOf. Discovery answers come from a lock-guarded slot shared with the engine, which
 * setDiscovered fills.
 */
#include "tests/engine/receivetesting.h"

#include "core/store/transfertaskdb.h"
#include "core/util/digest.h"
#include "core/util/fileurl.h"
#include "engine/engineglobals.h"
#include "engine/filedownload.h"
#include "engine/mimetypes.h"
#include "engine/taskmgrinit.h"
#include "engine/taskstart.h"
#include "engine/tasktable.h"
#include "engine/temporarykey.h"
#include "engine/temporaryname.h"
#include "engine/urlbookmarks.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

std::string sha256Hex(const std::string& bytes) {
    return hexText(sha256Digest(bytes));
}

std::string sha256OfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives "" before any hashing.
    if (!in) {
        return "";
    }
    EvpMdCtxHolder ctx(EVP_MD_CTX_new());
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::string block(1 << 16, '\0');
    // Reads 64 KiB blocks; the last, partial block is hashed too, because gcount gives the bytes
    // actually read even on the read that hits end of file.
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        EVP_DigestUpdate(ctx.get(), block.data(), static_cast<size_t>(in.gcount()));
    }
    return hexText(digestToString(ctx.get()));
}

// The same size and seed always give the same bytes: the seed is scrambled once, then each byte is
// the top eight bits of a linear congruential state stepped per byte.
std::string patternBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// The condition is tested before the clock, so it is called at least once and one that already
// holds returns true even with a zero limit; false comes only after a failed test past the
// deadline. Polls every 5 ms.
bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Linear search by file_name; with duplicate names the first wins, and a missing name throws so
// the test fails instead of getting a bad reference.
const TransferFile& Transfer::file(const std::string& name) const {
    const auto it = std::find_if(receivedFiles.begin(), receivedFiles.end(),
                                 [&name](const TransferFile& f) { return f.file_name == name; });
    if (it == receivedFiles.end()) {
        throw std::runtime_error("no file " + name);
    }
    return *it;
}

// The lambda owns its copy of the listing. Reads of another subpath get false, so this fault
// leaves them alone; a match gets the listing as body, content type inode/directory and X-EOF "1".
FakeSender::ReadFault answerListings(std::string listing, std::optional<std::string> level) {
    return [listing = std::move(listing), level](const FakeSender::Read& read,
                                                 httplib::Response& res) {
        if (level && read.subpath != *level) {
            return false;
        }
        res.set_header("X-EOF", "1");
        res.set_content(listing, "inode/directory");
        return true;
    };
}

void ReceiveTest::SetUp() {
    ASSERT_TRUE(m_sender.start());
    m_config.flushIntervalMs = 20;
    m_config.reportTimeLimitMs = 10000;
    // The shared_ptr is captured by value, so the engine's callback keeps the slot alive on its
    // own threads; the function is copied out under the lock and called after release, so a test's
    // lookup never runs holding the mutex. With none set there are no candidates.
    m_config.peerCandidates = [discovered = m_discovered](const std::string& uid) {
        PeerCandidatesFn lookup;
        {
            std::lock_guard lock(discovered->mutex);
            lookup = discovered->lookup;
        }
        return lookup ? lookup(uid) : std::vector<MarlquinUdpServer::ServerItem>{};
    };
    m_config.peerLookup.firstContactAttempts = 2;
    m_config.peerLookup.firstContactPauseMs = 20;
    // Wide: questions of a busy test machine must not fail by it.
    m_config.peerLookup.askTimeLimitMs = 10000;
    startEngine();
}

void ReceiveTest::startEngine() {
    taskmgr_init(m_config);
}

// Only the lookup limits change in the stored configuration, and the whole of it is handed to the
// engine's start; restartEngine later keeps these limits.
void ReceiveTest::setLookupLimits(const PeerLookupLimits& limits) {
    m_config.peerLookup = limits;
    engine().start(m_config);
}

// Shutdown comes first so the engine starts afresh from m_config, including limits set since
// SetUp.
void ReceiveTest::restartEngine() {
    taskmgr_shutdown();
    startEngine();
}

void ReceiveTest::setDiscovered(PeerCandidatesFn lookup) {
    std::lock_guard lock(m_discovered->mutex);
    m_discovered->lookup = std::move(lookup);
}

std::string ReceiveTest::writeSource(const std::string& relative, const std::string& content) {
    const std::string path = m_sources.file(relative);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

Transfer ReceiveTest::makeTransfer(const std::vector<std::string>& sources, const PeerAddr& sender,
                                   const std::string& senderUid) {
    Transfer transfer;
    // The receiver's record starts as a copy of the sender's, so both share a uid; it then becomes
    // incoming (from_me 0) with the sender's address, password and uid, and the save folder as
    // root.
    transfer.sent = TransferTask("127.0.0.1", 20168, "receiver-id", "Receiver", "mac");
    transfer.received = transfer.sent;
    transfer.received.from_me = 0;
    transfer.received.ip = sender.ip;
    transfer.received.port = sender.port;
    transfer.received.pwd = sender.pwd;
    transfer.received.remote_uid = senderUid;
    transfer.received.remote_name = "Sender";
    transfer.received.root = fileurl::fromPath(m_saves.str());
    transfer.received.created = 1000;
    for (const std::string& source : sources) {
        const std::string name = fs::path(source).filename().string();
        // Folders get the directory mime type and size 0; files are typed by extension and sized
        // on disk at this moment.
        const bool isFolder = fs::is_directory(source);
        const std::string mime =
            isFolder ? kDirectoryMimeType : mimeTypeForExtension(pathExtension(name));
        TransferFile file(transfer.sent.uid, "", fileurl::fromPath(source), "", name, mime,
                          isFolder ? 0 : static_cast<int64_t>(fs::file_size(source)));
        // The sender's copy is pushed before save_path is set, so only the receiver's files carry
        // save paths.
        transfer.sentFiles.push_back(file);
        file.save_path = m_saves.file(name);
        transfer.receivedFiles.push_back(file);
    }
    TransferTaskDb send(TransferTaskDb::Direction::Send);
    EXPECT_TRUE(send.newTask(transfer.sent, transfer.sentFiles)) << send.lastErr();
    storeReceived(transfer);
    // The save root is bookmarked on the receive side with the task's uid as both task and file
    // id.
    EXPECT_TRUE(saveUrlBookmark(transfer.received.root, transfer.received.uid,
                                transfer.received.uid, BookmarkSide::Receive));
    return transfer;
}

void ReceiveTest::emptySaveFolder() {
    fs::remove_all(m_saves.str());
    fs::create_directories(m_saves.str());
}

// Example: "a.txt" with plain false writes sources/tree/a.txt and sends "tree", so fid is the
// folder's id, subpath "a.txt", target saves/tree/a.txt, and the temporary file sits in
// saves/tree; with plain true subpath is empty and target is saves/a.txt.
OneFile ReceiveTest::sendOneFile(const std::string& name, const std::string& content, bool plain) {
    emptySaveFolder();
    // Clearing "tree" keeps files of an earlier call out of the folder sent.
    fs::remove_all(m_sources.file("tree"));
    writeSource(plain ? name : "tree/" + name, content);
    OneFile one;
    one.transfer = makeTransfer({m_sources.file(plain ? name : "tree")});
    one.fid = one.transfer.file(plain ? name : "tree").uid;
    one.subpath = plain ? "" : name;
    one.target = plain ? saved(name) : saved("tree/" + name);
    one.temporary = (fs::path(one.target).parent_path() /
                     (plain ? temporaryNameOf(one.transfer, name)
                            : entryTemporaryNameOf(one.transfer, "tree", name)))
                        .string();
    return one;
}

void ReceiveTest::storeReceived(const Transfer& transfer) {
    TransferTaskDb receive(TransferTaskDb::Direction::Receive);
    EXPECT_TRUE(receive.newTask(transfer.received, transfer.receivedFiles)) << receive.lastErr();
}

// A failure is recorded as a test expectation and yields "", so callers still get a string.
std::string ReceiveTest::temporaryKeyOf(const Transfer& transfer) {
    std::optional<TemporaryKey> stored;
    std::string error;
    EXPECT_TRUE(readTemporaryKey(transfer.received.uid, stored, error)) << error;
    EXPECT_TRUE(stored) << "a task stored by this version has its key";
    return stored ? stored->key : "";
}

// The tag combines the stored key, the task uid and the file's uid; a plain file passes an empty
// subpath.
std::string ReceiveTest::temporaryNameOf(const Transfer& transfer, const std::string& name) {
    return temporaryName(name, temporaryTag(temporaryKeyOf(transfer), transfer.received.uid,
                                            transfer.file(name).uid, ""));
}

std::string ReceiveTest::entryTemporaryNameOf(const Transfer& transfer, const std::string& folder,
                                              const std::string& subpath) {
    // A folder entry is named by the last component of its subpath and tagged with the folder's
    // uid and the full subpath.
    return temporaryName(fs::path(subpath).filename().string(),
                         temporaryTag(temporaryKeyOf(transfer), transfer.received.uid,
                                      transfer.file(folder).uid, subpath));
}

// Both the drained queue and the end condition must hold; either timing out gives false.
bool ReceiveTest::runToEnd(const Transfer& transfer) {
    tasksmrg_startTask(transfer.key());
    return drainTaskQueue() && waitForEnd(transfer);
}

void ReceiveTest::stopEngine() {
    taskmgr_shutdown();
}

// The entry is copied while the task lock is held, so the copy outlives the lock; an unknown key
// gives a default TaskEntry.
TaskEntry ReceiveTest::entryOf(const TaskKey& key) const {
    TaskLock lock;
    const TaskEntry* entry = findTaskEntry(lock, key);
    return entry != nullptr ? *entry : TaskEntry{};
}

TransferFile ReceiveTest::fileOf(const TaskKey& key, const std::string& fid) const {
    // Searches a fresh copy of the entry; no match gives a default TransferFile.
    for (const TransferFile& file : entryOf(key).files) {
        if (file.uid == fid) {
            return file;
        }
    }
    return TransferFile{};
}

// Example: total 3 with 2 successes and 1 failure ends; no files, zero total or a running task
// keeps polling, so an unknown task waits the full default limit and returns false.
bool ReceiveTest::waitForEnd(const TaskKey& key) {
    return waitUntil([&] {
        const TaskEntry entry = entryOf(key);
        const TransferTaskStatus& st = entry.task.st;
        return !entry.files.empty() && !entry.isRunning() && st.total > 0 &&
               st.successes + st.failed >= st.total;
    });
}
