/*
 * Forwards each interface call to the wrapped store, passing the record inside each wrapper
 * through p(), so the store reads into or writes from the caller's own object. Results pass
 * through unchanged with two exceptions: tasks() turns the store's 1/0/-1 into a bool, and
 * taskDirByTaskId checks the id itself before asking the store.
 */
#include "bridge/exptransfertaskdb.h"

#include "core/util/idcheck.h"

namespace {

// The time a removal keeps retrying while something else holds the files.
constexpr int kRemoveTimeoutMs = 200;

}  // namespace

std::string ExpTransferTaskDb::tmpDbPath() {
    return TransferTaskDb::tmpRootDir();
}

ExpTransferTaskDb ExpTransferTaskDb::tmpDb() {
    // A new store object is built on each call, so each caller holds its own and the
    // one-thread-per-object rule holds.
    return ExpTransferTaskDb(Direction::Receive, tmpDbPath());
}

bool ExpTransferTaskDb::newTask(const ExpTransferTask& task, const ExpTransferFileList& files) {
    return m_p.newTask(task.p(), files.p());
}

int32_t ExpTransferTaskDb::taskByTaskId(const std::string& tid, ExpTransferTask& outTask) {
    return m_p.task(tid, outTask.p());
}

int32_t ExpTransferTaskDb::filesByTaskId(const std::string& tid, ExpTransferFileList& outFiles) {
    return m_p.files(tid, outFiles.p());
}

int32_t ExpTransferTaskDb::fileByTaskId(const std::string& tid, const std::string& fid,
                                        ExpTransferFile& outFile) {
    return m_p.file(tid, fid, outFile.p());
}

bool ExpTransferTaskDb::taskStatusByTaskId(const std::string& tid,
                                           ExpTransferTaskStatus& outStatus) {
    return m_p.readTaskStatus(tid, outStatus.p());
}

bool ExpTransferTaskDb::fileStatusByTaskId(const std::string& tid, const std::string& fid,
                                           ExpTransferFileStatus& outStatus) {
    return m_p.readFileStatus(tid, fid, outStatus.p());
}

bool ExpTransferTaskDb::saveTaskStatusByTaskId(const std::string& tid,
                                               const ExpTransferTaskStatus& status) {
    return m_p.saveTaskStatus(tid, status.p());
}

bool ExpTransferTaskDb::saveFileStatusByTaskId(const std::string& tid, const std::string& fid,
                                               const ExpTransferFileStatus& status) {
    return m_p.saveFileStatus(tid, fid, status.p());
}

bool ExpTransferTaskDb::removeTaskByTaskId(const std::string& tid) {
    // The retry time is fixed here and callers cannot change it.
    return m_p.removeTask(tid, kRemoveTimeoutMs);
}

bool ExpTransferTaskDb::updateTaskServerByTaskId(const std::string& tid, const std::string& ip,
                                                 int32_t port, const std::string& password) {
    return m_p.updateTaskServer(tid, ip, port, password);
}

bool ExpTransferTaskDb::tasks(ExpTransferTaskList& outTasks) {
    // Only a result of 1 counts as success, so "not there" (0) and failure (-1) both give false.
    return m_p.tasks(outTasks.p()) == 1;
}

std::string ExpTransferTaskDb::taskDirByTaskId(const std::string& tid) const {
    // The id is checked before the store builds a path from it, so a malformed id yields an empty
    // string rather than a path.
    return isValidId(tid) ? m_p.taskDir(tid) : std::string();
}
