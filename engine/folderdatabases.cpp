#include "engine/folderdatabases.h"

#include <map>
#include <mutex>

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<FolderShared>> byPath;
};

// Never destroyed: jobs may let their folder go while the process exits.
Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

}  // namespace

std::shared_ptr<FolderShared> folderShared(const TaskKey& key, const std::string& fid) {
    const auto direction =
        key.isFromMe ? TransferTaskDb::Direction::Send : TransferTaskDb::Direction::Receive;
    const std::string path = taskDirFileDbPath(key.tid, direction, fid);
    // A refused id gives a database that refuses everything; sharing it is pointless.
    if (path.empty()) {
        return std::make_shared<FolderShared>("");
    }
    Registry& all = registry();
    std::lock_guard lock(all.mutex);
    std::erase_if(all.byPath, [](const auto& item) { return item.second.expired(); });
    std::weak_ptr<FolderShared>& slot = all.byPath[path];
    if (std::shared_ptr<FolderShared> held = slot.lock()) {
        return held;
    }
    auto made = std::make_shared<FolderShared>(path);
    slot = made;
    return made;
}

std::shared_ptr<TaskDirFileDb> folderDatabase(const TaskKey& key, const std::string& fid) {
    std::shared_ptr<FolderShared> shared = folderShared(key, fid);
    return {shared, &shared->db};
}
