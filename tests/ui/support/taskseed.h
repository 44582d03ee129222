#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/store/transfertaskdb.h"

// Tasks written straight into the task stores of the current data directory,
// as they would be after a transfer, for the interface's tests and pictures.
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

// A seeded task and its files as stored.
struct SeededTask {
    std::string uid;
    std::vector<std::string> fileIds;  // in the order of the seed files
};

// Stores a task with one file per seed. A sent task reads its files from
// `folder`; a received task saves them there (and `folder` is its save root).
// `folder` must be an absolute path. Empty result on a store failure.
SeededTask storeTask(Direction direction, int64_t created, const std::string& peerName,
                     const std::string& folder, const std::vector<SeedFile>& files);

// Starts the engine and returns once it has loaded every stored task (its
// first reload notice arrived); false when that took longer than a wide limit.
bool startEngine();
// Stops the engine and closes the shared-files database.
void stopEngine();

}  // namespace taskseed
