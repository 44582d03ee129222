#pragma once

#include "bridge/exptransferfile.h"
#include "bridge/exptransferfilelist.h"
#include "bridge/exptransferfilestatus.h"
#include "bridge/exptransfertask.h"
#include "bridge/exptransfertasklist.h"
#include "bridge/exptransfertaskstatus.h"
#include "core/store/transfertaskdb.h"

#include <cstdint>
#include <string>
#include <utility>

// One task store as the interface uses it: the sent tasks, the received
// tasks, or the offers not yet answered (tmpDb). Results are the store's
// own: reads 1 found, 0 not there, -1 failure; writes true or false; the
// reason of a failure is in lastErr(). Every id is checked by the store.
//
// Like the store, an object belongs to one thread (its lastErr); separate
// objects over one store may be used on any threads at once.
class ExpTransferTaskDb {
public:
    using Direction = TransferTaskDb::Direction;

    // `tasks_send` or `tasks_recv` in the data directory (made when missing).
    explicit ExpTransferTaskDb(Direction direction) : m_p(direction) {}
    // A store rooted at `rootDir` (made when missing).
    ExpTransferTaskDb(Direction direction, std::string rootDir)
        : m_p(direction, std::move(rootDir)) {}

    // The data directory's `tasks_tmp`, where offers wait for an answer.
    static std::string tmpDbPath();
    // The store of offers: rooted at tmpDbPath, receive side.
    static ExpTransferTaskDb tmpDb();

    TransferTaskDb& p() { return m_p; }
    const TransferTaskDb& p() const { return m_p; }

    bool newTask(const ExpTransferTask& task, const ExpTransferFileList& files);
    int32_t taskByTaskId(const std::string& tid, ExpTransferTask& outTask);
    // Appends the task's files, each with its status.
    int32_t filesByTaskId(const std::string& tid, ExpTransferFileList& outFiles);
    int32_t fileByTaskId(const std::string& tid, const std::string& fid, ExpTransferFile& outFile);
    bool taskStatusByTaskId(const std::string& tid, ExpTransferTaskStatus& outStatus);
    bool fileStatusByTaskId(const std::string& tid, const std::string& fid,
                            ExpTransferFileStatus& outStatus);
    bool saveTaskStatusByTaskId(const std::string& tid, const ExpTransferTaskStatus& status);
    bool saveFileStatusByTaskId(const std::string& tid, const std::string& fid,
                                const ExpTransferFileStatus& status);
    // Removes the task's directory, retrying for at most 200 ms.
    bool removeTaskByTaskId(const std::string& tid);
    // Rewrites the stored address, port and password of the task's peer.
    bool updateTaskServerByTaskId(const std::string& tid, const std::string& ip, int32_t port,
                                  const std::string& password);
    // Appends every readable task of the store.
    bool tasks(ExpTransferTaskList& outTasks);
    // The task's directory; "" for a task id that is no well-formed id, which
    // could name a place outside the store.
    std::string taskDirByTaskId(const std::string& tid) const;

    bool isSend() const { return m_p.isSend(); }
    const std::string& lastErr() const { return m_p.lastErr(); }

private:
    TransferTaskDb m_p;
};
