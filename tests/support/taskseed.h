#pragma once

#include "core/records/transferfile.h"
#include "core/records/transfertask.h"
#include "core/store/transfertaskdb.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Tasks written straight into the task stores of the current data directory,
// as they would be after a transfer, for the tests of the engine, the facade
// and the interface, and for the interface's pictures.
namespace taskseed {

using Direction = TransferTaskDb::Direction;

// One file of a seeded task.
struct SeedFile {
    explicit SeedFile(std::string name_, std::string mime_ = "text/plain", int64_t total_ = 1000,
                      int32_t status_ = 0, int64_t offset_ = 0)
        : name(std::move(name_)),
          mime(std::move(mime_)),
          total(total_),
          status(status_),
          offset(offset_) {}

    std::string name;
    std::string mime;
    int64_t total;
    int32_t status;  // 0 unfinished, 1 done, -1 failed
    int64_t offset;
    std::string error;
    bool remote = false;  // the failure happened on the other device
    std::string desc;     // the progress text of a running folder
};

// Files "file0.txt", "file1.txt", ... with these statuses, one each.
std::vector<SeedFile> numberedFiles(const std::vector<int32_t>& statuses);

// A seeded task and its files as stored (in the order of the seeds); lastErr
// holds the store's error when it could not be stored.
struct StoredTask {
    TransferTask task;
    std::vector<TransferFile> files;
    std::string lastErr;

    bool stored() const { return lastErr.empty(); }
};

// Stores a task of `peerName` created at `created` with one file per seed,
// and the status files of the task and its files. A sent task reads its files
// from `folder`; a received task saves them there (and `folder` is its save
// root). `folder` must be an absolute path. `uid` empty: a fresh task id.
StoredTask storeTask(Direction direction, int64_t created, const std::string& peerName,
                     const std::string& folder, const std::vector<SeedFile>& files,
                     const std::string& uid = "");

}  // namespace taskseed
