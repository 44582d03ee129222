#include "engine/folderdatabases.h"

#include <map>
#include <mutex>

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<TaskDirFileDb>> byPath;
};

// Never destroyed: jobs may let their database go while the process exits.
Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

}  // namespace

std::shared_ptr<TaskDirFileDb> folderDatabase(const TaskKey& key, const std::string& fid) {
    const auto direction =
        key.isFromMe ? TransferTaskDb::Direction::Send : TransferTaskDb::Direction::Receive;
    std::shared_ptr<TaskDirFileDb> made = makeTaskDirFileDb(key.tid, direction, fid);
    // A refused id gives an object that refuses everything; sharing it is pointless.
    if (made->path().empty()) {
        return made;
    }
    Registry& all = registry();
    std::lock_guard lock(all.mutex);
    std::erase_if(all.byPath, [](const auto& item) { return item.second.expired(); });
    std::weak_ptr<TaskDirFileDb>& slot = all.byPath[made->path()];
    if (std::shared_ptr<TaskDirFileDb> held = slot.lock()) {
        return held;
    }
    slot = made;
    return made;
}
