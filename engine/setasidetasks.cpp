#include "engine/setasidetasks.h"

#include "core/store/transfertaskdb.h"
#include "engine/taskleftovers.h"
#include "engine/taskstore.h"
#include "engine/urlbookmarks.h"

namespace {

using Direction = TransferTaskDb::Direction;

Direction directionOf(const TaskKey& key) {
    return key.isFromMe ? Direction::Send : Direction::Receive;
}

}  // namespace

std::optional<SetAsideTask> setAsideStoredTask(const TaskKey& key, std::string& error) {
    TransferTaskDb store = taskStoreOf(key);
    SetAsideTask task{key, ""};
    if (!store.setAsideTask(key.tid, kRemoveTimeLimitMs, task.root)) {
        error = store.lastErr();
        return std::nullopt;
    }
    return task;
}

RemovalRest finishRemoval(const SetAsideTask& task) {
    RemovalRest rest;
    const Direction direction = directionOf(task.key);
    if (!task.root.empty()) {
        TransferTaskDb aside(direction, task.root);
        rest.stayed = removeLeftovers(leftoverPlacesOf(task.key, aside));
        TransferTaskDb store(direction);
        if (!store.removeSetAside(task.root, kRemoveTimeLimitMs)) {
            rest.error = store.lastErr();
            return rest;
        }
    }
    // Gone from the store meanwhile; a task of the same id stored since
    // keeps its bookmarks.
    if (!TransferTaskDb(direction).hasTask(task.key.tid)) {
        removeUrlBookmarks(task.key.tid, direction);
    }
    return rest;
}

void finishInterruptedRemovals() {
    for (const Direction direction : {Direction::Receive, Direction::Send}) {
        for (const std::string& root : TransferTaskDb(direction).setAsideRoots()) {
            // Each holds the one task it was made for, unless a deletion
            // ended between deleting the task and its folder.
            const std::vector<std::string> tids = TransferTaskDb(direction, root).taskIds();
            if (tids.empty()) {
                TransferTaskDb(direction).removeSetAside(root, kRemoveTimeLimitMs);
            } else {
                finishRemoval(
                    SetAsideTask{TaskKey{tids.front(), direction == Direction::Send}, root});
            }
        }
    }
}
