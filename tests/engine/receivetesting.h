#pragma once

#include "core/client/marlquinhttpclient.h"
#include "core/records/transferfile.h"
#include "core/records/transfertask.h"
#include "engine/engine.h"
#include "engine/peerlookup.h"
#include "engine/taskentry.h"
#include "engine/taskkey.h"
#include "platform/uuid.h"
#include "tests/engine/enginetesting.h"
#include "tests/engine/fakesender.h"
#include "tests/support/tempdir.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The SHA-256 digest in hexadecimal, of bytes or of a file ("" when the file
// cannot be read).
std::string sha256Hex(const std::string& bytes);
std::string sha256OfFile(const std::string& path);
// `size` bytes that differ with `seed`, so swapped or shifted chunks show.
std::string patternBytes(size_t size, uint32_t seed);

// Polls `condition` until it holds; false when it did not within `limit`.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::seconds limit = std::chrono::seconds(90));

// A sender fault that answers each listing of `level` (of every level when
// none) with `listing`, as a listing is answered.
FakeSender::ReadFault answerListings(std::string listing,
                                     std::optional<std::string> level = std::nullopt);

// One task as both devices store it: the sender's record with the files'
// places, and the receiver's with their save paths and the sender's address.
struct Transfer {
    TransferTask sent;
    std::vector<TransferFile> sentFiles;
    TransferTask received;
    std::vector<TransferFile> receivedFiles;

    TaskKey key() const { return TaskKey{received.uid, false}; }
    // The receiver's record of the file named `name`.
    const TransferFile& file(const std::string& name) const;
};

// A task of one file `name`, sent as a plain file or as the only entry of
// the folder "tree", and where the receiver writes it.
struct OneFile {
    Transfer transfer;
    std::string fid;      // the plain file's, or the folder's
    std::string subpath;  // of its reads: empty for the plain file
    std::string target;
    std::string temporary;
};

// A sender on 127.0.0.1 and a receiving engine with a short flush interval,
// in a data directory of the test's own; sources and save folders in
// folders of their own.
class ReceiveTest : public EngineTest {
protected:
    void SetUp() override;

    // Writes a source file below the sources folder; its absolute path.
    std::string writeSource(const std::string& relative, const std::string& content);
    // Stores a task of `sources` (absolute paths of files or folders, each
    // sent under its own name and saved directly in the save folder, which
    // is the task's save folder) on both sides, addressed to the device
    // `senderUid` at `sender`.
    Transfer makeTransfer(const std::vector<std::string>& sources, const PeerAddr& sender,
                          const std::string& senderUid);
    Transfer makeTransfer(const std::vector<std::string>& sources, const FakeSender& sender) {
        return makeTransfer(sources, PeerAddr{"127.0.0.1", sender.port(), sender.pwd()},
                            sender.uid());
    }
    Transfer makeTransfer(const std::vector<std::string>& sources) {
        return makeTransfer(sources, m_sender);
    }

    void emptySaveFolder();
    // A fresh save folder, and the task of the source `name` (replaced) with
    // `content`, as a plain file or in the folder "tree" (replaced).
    OneFile sendOneFile(const std::string& name, const std::string& content, bool plain);

    // A copy of the task's entry, or an empty one when the engine has none.
    TaskEntry entryOf(const TaskKey& key) const;
    // The file of the entry with this id.
    TransferFile fileOf(const TaskKey& key, const std::string& fid) const;
    // Until the task ran to its end: not running, every file final.
    bool waitForEnd(const TaskKey& key);
    bool waitForEnd(const Transfer& transfer) { return waitForEnd(transfer.key()); }
    // Starts the task and waits until that run ended, also when an earlier
    // run had ended already.
    bool runToEnd(const Transfer& transfer);
    // Stores the receiver's records of the task again, e.g. after a test
    // changed what a file announces or where it goes.
    void storeReceived(const Transfer& transfer);
    // Starts the engine as the application does, with short intervals;
    // SetUp starts it once.
    void startEngine();
    // Ends the engine before senders of the test's own go: their servers
    // would otherwise wait for the engine's idle connections to time out.
    void stopEngine();
    // The path in the save folder.
    std::string saved(const std::string& relative) const { return m_saves.file(relative); }
    // The key of the received task's temporary files, which it has from the
    // moment it is stored.
    static std::string temporaryKeyOf(const Transfer& transfer);
    // The name of the temporary file of the receiver's file `name` while it
    // downloads.
    static std::string temporaryNameOf(const Transfer& transfer, const std::string& name);
    // The same for the entry `subpath` of the receiver's folder `folder`.
    static std::string entryTemporaryNameOf(const Transfer& transfer, const std::string& folder,
                                            const std::string& subpath);
    // Scripts the discovery table the engine was started with; it knows no
    // device until a test calls this.
    void setDiscovered(PeerCandidatesFn lookup);
    // Replaces the lookup's limits of the running engine. By default a first
    // contact asks twice, 20 ms apart, and each question may take 10 s.
    void setLookupLimits(const PeerLookupLimits& limits);
    // Shuts the engine down and starts it afresh with the test's configuration.
    void restartEngine();

    TempDir m_sources;
    TempDir m_saves;
    FakeSender m_sender{platform::newUuid()};

private:
    struct Discovered {
        std::mutex mutex;
        PeerCandidatesFn lookup;
    };
    // Shared with the engine's lookup, which pool threads call.
    std::shared_ptr<Discovered> m_discovered = std::make_shared<Discovered>();
    EngineConfig m_config;
};
