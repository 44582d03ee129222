#include "engine/taskreceive.h"

#include "engine/engineglobals.h"
#include "engine/filedownload.h"
#include "engine/folderdownload.h"
#include "engine/legacytemporaries.h"
#include "engine/mimetypes.h"
#include "engine/peerlookup.h"
#include "engine/receivedispatch.h"
#include "engine/taskstore.h"
#include "engine/tasktable.h"
#include "engine/temporarykey.h"

namespace {

// The address job: the table's record takes the address the sender answered
// at, as the manifest already did, so the next start asks there first.
void recordPeerAddress(Engine& eng, const TaskKey& key, const MarlquinUdpServer::ServerItem& peer) {
    TaskLock lock(eng.table());
    TaskEntry* entry = findTaskEntry(lock, key);
    if (entry == nullptr) {
        return;
    }
    entry->task.ip = peer.ip;
    entry->task.port = peer.port;
    entry->task.pwd = peer.server.pwd;
}

// Finds the run's sender. Its key is pinned at the task's first contact,
// which is made only at the address the offer came from: from then on only
// a device presenting it is asked anything, so no other device gets the
// task's password, serves its bytes or takes its address.
PeerLookupResult findSender(MarlquinHttpClient& client, ReceiveRun& run, const TransferTask& task) {
    TransferTaskDb store = taskStoreOf(run.key);
    std::string pinned;
    if (!store.readPeerKey(run.key.tid, pinned)) {
        // Without the key it is pinned to, the task asks nobody.
        return PeerLookupResult::NotFound;
    }
    Engine& eng = *run.owner;
    const PeerLookup lookup{task, pinned,
                            [&eng](const std::string& uid) { return eng.peerCandidates(uid); },
                            eng.peerLookupLimits()};
    const PeerLookupResult found = resolvePeer(client, lookup, run.peer, run.peerKey);
    if (found == PeerLookupResult::Found && pinned.empty() && !run.peerKey.empty()) {
        // A key that cannot be stored pins this run only.
        store.savePeerKey(run.key.tid, run.peerKey);
    }
    return found;
}

// The task's files as the table holds them for the run; none when the run
// has ended.
std::vector<TransferFile> filesOfRun(const ReceiveRun& run) {
    TaskLock lock(run.owner->table());
    const TaskEntry* entry = findTaskEntry(lock, run.key);
    if (entry == nullptr || !isCurrentRun(lock, run)) {
        return {};
    }
    return entry->files;
}

// Before anything is dispatched, and so before the task can complete: the
// files done already (and a folder's done entries) that a device stopped
// between their record and their move left under their temporary names get
// their names.
void nameRecordedDownloads(MarlquinHttpClient& client, const ReceiveRun& run,
                           const std::vector<TransferFile>& files) {
    for (const TransferFile& file : files) {
        if (!run.isCurrent()) {
            return;
        }
        if (file.mime == kDirectoryMimeType) {
            nameRecordedEntries(client, run, file);
        } else if (file.st.status == TransferFileStatus::kDone) {
            nameRecordedFile(client, run, file);
        }
    }
}

}  // namespace

void receiveTaskJob(MarlquinHttpClient& client, ReceiveRun run, const TransferTask& task) {
    if (!run.isCurrent()) {
        return;
    }
    std::vector<TransferFile> files = filesOfRun(run);
    if (!run.isCurrent()) {
        return;
    }
    bool adoptLegacy = false;
    std::string keyError;
    if (!prepareTemporaryKey(run, adoptLegacy, keyError)) {
        // Nothing can be written: no sender is asked, and every file fails
        // with the reason.
        run.noPeerError = keyError;
        run.owner->taskQueue().post([run] { dispatchReceiveFiles(run); }, 0);
        return;
    }
    if (adoptLegacy) {
        if (adoptLegacyTemporaries(run, files)) {
            markLegacyAdopted(run);
        }
        // As the takeover left them: it may have reopened a folder.
        files = filesOfRun(run);
    }
    const PeerLookupResult found = findSender(client, run, task);
    if (found == PeerLookupResult::OtherKey) {
        // Never trusted anew: the user has the transfer sent again.
        run.noPeerError = kPeerKeyChangedError;
    }
    if (found == PeerLookupResult::Found) {
        // A manifest that cannot be written keeps the old address; the run
        // uses the found one all the same.
        taskStoreOf(run.key).updateTaskServer(run.key.tid, run.peer.ip, run.peer.port,
                                              run.peer.server.pwd);
        Engine& eng = *run.owner;
        eng.taskQueue().post(
            [&eng, key = run.key, peer = run.peer] { recordPeerAddress(eng, key, peer); }, 0);
        if (run.isCurrent()) {
            // The answer changes nothing: the downloads show whether the sender serves.
            client.sendStartTask(run.peerAddr(), run.key.tid);
        }
    }
    nameRecordedDownloads(client, run, files);
    // Also without a sender: each download then fails with the text that
    // tells the user to connect the device by hand.
    run.owner->taskQueue().post([run] { dispatchReceiveFiles(run); }, 0);
}

void dispatchReceiveFiles(const ReceiveRun& run) {
    std::vector<DispatchedFile> files;
    {
        TaskLock lock(run.owner->table());
        const TaskEntry* entry = findTaskEntry(lock, run.key);
        if (entry == nullptr || !isCurrentRun(lock, run)) {
            return;
        }
        for (size_t index = 0; index < entry->files.size(); ++index) {
            const TransferFile& file = entry->files[index];
            if (file.st.status > 0) {
                // Reported again: the sender may have been away when the file
                // ended, and a report is made only once.
                commitIfCurrent(run, file.uid, file.st);
                continue;
            }
            const bool isFolder = file.mime == kDirectoryMimeType;
            files.push_back(
                DispatchedFile{index, file.uid, isFolder, isFolder ? file : TransferFile{}});
        }
    }
    // Started without the task lock: reaching a folder works on its database.
    dispatchRunFiles(run, std::move(files));
}
