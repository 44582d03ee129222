#pragma once

#include "core/records/transferfile.h"
#include "core/records/transfertask.h"
#include "core/store/storeopen.h"

#include <cstdint>
#include <string>
#include <vector>

// The store of one task directory tree (`tasks_send`, `tasks_recv` or
// `tasks_tmp`): one directory per task, named by its id, holding the task's
// `manifest.db`, its status file `status`, one status file per file id and
// the folder `unreported` (see markUnreported).
//
// Every operation refuses a task or file id that is not a well-formed id:
// the ids come from peers and name directories and files here, so "..", "/"
// or a NUL byte must never reach a path.
//
// Threads: an object is a small value that holds no connection; it belongs
// to one thread because of `lastErr`. Separate objects over the same store
// may be used on any threads at once: status files are replaced atomically
// (a reader sees the old file or the new one), manifests are opened per
// operation and SQLite's file locks order their writes.
class TransferTaskDb {
public:
    enum class Direction { Receive, Send };

    // `tasks_send` or `tasks_recv` in the data directory.
    explicit TransferTaskDb(Direction direction);
    // A store at `rootDir`, e.g. `tmpRootDir()` for offered tasks.
    TransferTaskDb(Direction direction, std::string rootDir);

    static std::string tmpRootDir();
    // `rootDir`/`tid`; only meaningful for an id that passes isValidId.
    std::string taskDir(const std::string& tid) const;

    // Stores the task's manifest (made anew for a task that is there). A
    // received task (this store is not for sending) also gets a new key for
    // its temporary files, unless it has one: every task of this version
    // has one from the start.
    bool newTask(const TransferTask& task, const std::vector<TransferFile>& files);
    // 1 found, 0 no task row, -1 failure.
    int task(const std::string& tid, TransferTask& task);
    // 1, or -1 on failure.
    int files(const std::string& tid, std::vector<TransferFile>& files);
    // 1 found, 0 no manifest (no such task), -1 failure or no such file.
    int file(const std::string& tid, const std::string& fid, TransferFile& file);
    // Appends every readable task of the store; always 1.
    int tasks(std::vector<TransferTask>& tasks);
    // Whether the task `tid` has a manifest here; false for an id that is
    // not well-formed.
    bool hasTask(const std::string& tid) const;
    // The ids of the task directories here, in no order; names that are no
    // ids are left out.
    std::vector<std::string> taskIds() const;
    bool removeTask(const std::string& tid, int timeoutMs);

    // A deletion in two steps, so that one cut short (a kill, a power loss)
    // never leaves half a task and can be finished later. setAsideTask moves
    // the task's directory in one step out of the store, to the folder
    // "<root>/.removing", where no listing of the store sees it; the store
    // setAsideStore() reads it there as before. It makes nothing new when
    // that folder exists (prepareSetAside): also a full disk lets a task be
    // deleted. False, with the task as it was, when it cannot be moved (also
    // while an earlier deletion of the same id has not ended); true when the
    // task is not stored.
    bool setAsideTask(const std::string& tid);
    // Makes the folder of the tasks set aside, if it is not there.
    bool prepareSetAside();
    // Reads what was set aside as snapshots (StoreAccess::Snapshot), making
    // nothing on the disk; it is for reading only.
    TransferTaskDb setAsideStore() const;
    // The ids of the tasks set aside whose deletion has not ended, in no order.
    std::vector<std::string> setAsideTaskIds() const;
    // Deletes a task set aside and what it holds (retried like removeTask).
    bool removeSetAside(const std::string& tid, int timeoutMs);
    // Deletes what else is in the folder of the tasks set aside: the rest of
    // a deletion cut short.
    bool removeSetAsideLeftovers(int timeoutMs);
    bool updateTaskServer(const std::string& tid, const std::string& ip, int32_t port,
                          const std::string& pwd);
    // Records the path a received file was finally written to and the name it shows.
    bool updateFilePlace(const std::string& tid, const std::string& fid,
                         const std::string& savePath, const std::string& fileName);

    // The key the task's peer presented at its first contact
    // (publicKeyPin's form), in the task directory's `peer_key`: true with
    // an empty `pin` when none is stored, false when it cannot be read.
    bool readPeerKey(const std::string& tid, std::string& pin);
    bool savePeerKey(const std::string& tid, const std::string& pin);

    // The text that keys the names of a received task's temporary files,
    // in the task directory's `temporary_key`: true with an empty `key` when
    // none is stored (a task stored by an earlier version), false when it
    // cannot be read. Never sent to a peer.
    bool readTemporaryKey(const std::string& tid, std::string& key);
    bool saveTemporaryKey(const std::string& tid, const std::string& key);

    // The files of the task whose final status its peer has not acknowledged
    // yet: one empty file per file id in the task directory's `unreported`
    // folder. A task without that folder has none. Marking a task that is
    // not stored (a late status of a removed task) fails and makes nothing.
    bool markUnreported(const std::string& tid, const std::string& fid);
    // True also when the file was not marked.
    bool clearUnreported(const std::string& tid, const std::string& fid);
    // The marked file ids, in no order; false only for a task id that is not
    // well-formed.
    bool unreportedFiles(const std::string& tid, std::vector<std::string>& fids);

    bool readTaskStatus(const std::string& tid, TransferTaskStatus& st);
    bool saveTaskStatus(const std::string& tid, const TransferTaskStatus& st);
    bool readFileStatus(const std::string& tid, const std::string& fid, TransferFileStatus& st);
    bool saveFileStatus(const std::string& tid, const std::string& fid,
                        const TransferFileStatus& st);

    // Counts the manifests written or removed through any store of this
    // process; it moves once each such write has ended. A reader that keeps
    // records read from manifests uses them again only while it stands
    // still (the peer server's file reads, see SentFileCache).
    static uint64_t manifestWrites();

    bool isSend() const { return m_isSend; }
    const std::string& rootDir() const { return m_rootDir; }
    const std::string& lastErr() const { return m_lastErr; }

private:
    std::string manifestPath(const std::string& tid) const;
    std::string unreportedDir(const std::string& tid) const;
    std::string temporaryKeyPath(const std::string& tid) const;
    bool readStatusText(const std::string& path, std::string& text);
    bool writeStatusText(const std::string& path, const std::string& text, const char* failure);
    // A small text file `name` of the task's directory: none reads as empty.
    bool readTaskText(const std::string& tid, const char* name, std::string& text);
    bool saveTaskText(const std::string& tid, const char* name, const std::string& text,
                      const char* failure);
    bool refuseTaskId(const std::string& tid);
    std::string removingDir() const;
    // Deletes `dir` with what it holds, retrying for `timeoutMs`.
    bool removeTree(const std::string& dir, int timeoutMs);
    bool refuseTaskOrFileId(const std::string& tid, const std::string& fid);

    bool m_isSend = false;
    std::string m_rootDir;
    StoreAccess m_access = StoreAccess::ReadWrite;
    std::string m_lastErr;
};
