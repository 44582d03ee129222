#pragma once

#include "core/records/transferfile.h"
#include "core/records/transfertask.h"
#include "core/store/sqlite3db.h"
#include "core/store/storeopen.h"

#include <string>
#include <vector>

// The `manifest.db` of one task directory: one row for the task and one per
// file. An object opens its connection on first use and closes it when it
// goes away, so it lives for one store operation.
//
// Threads: an object belongs to one thread. Separate objects over the same
// file may run on different threads at once (SQLite's file locks and the
// busy timeout order their writes).
class TaskManifestDb {
public:
    explicit TaskManifestDb(std::string path, StoreAccess access = StoreAccess::ReadWrite)
        : m_path(std::move(path)), m_access(access) {}

    bool open();
    // Writes the task row and every file row in one transaction; nothing of
    // this call remains when any part fails. Every file needs its own
    // non-empty id, distinct within the task.
    bool setTask(const TransferTask& task, const std::vector<TransferFile>& files);
    // 1 found, 0 no task row, -1 failure.
    int readTask(TransferTask& task);
    TransferTaskStatus countByStatus();
    // 1, or -1 with `files` untouched.
    int readFiles(std::vector<TransferFile>& files);
    // 1 found, 0 not there, -1 failure.
    int readFile(const std::string& fid, TransferFile& file);
    bool updateServer(const std::string& ip, int32_t port, const std::string& pwd);
    // Records where a received file was written and the name it shows. False
    // also when no file row has the id.
    bool updateFilePlace(const std::string& fid, const std::string& savePath,
                         const std::string& fileName);

    const std::string& path() const { return m_path; }
    const std::string& lastError() const { return m_lastError; }

private:
    bool writeRows(const TransferTask& task, const std::vector<TransferFile>& files);
    // Keeps the library's message; returns -1 for the int-reporting readers.
    int failWithDbError();

    Sqlite3DB m_db;
    std::string m_path;
    StoreAccess m_access = StoreAccess::ReadWrite;
    std::string m_lastError;
};
