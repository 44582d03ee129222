#include "engine/tasktable.h"

#include <algorithm>
#include <string>
#include <utility>

int32_t findTaskRow(const TaskLock& held, const TaskKey& key) {
    const std::vector<TaskKey>& rows = held.rows();
    const auto it = std::find(rows.begin(), rows.end(), key);
    return it == rows.end() ? -1 : static_cast<int32_t>(it - rows.begin());
}

TaskEntry* findTaskEntry(const TaskLock& held, const TaskKey& key) {
    std::map<TaskKey, TaskEntry>& entries = held.entries();
    const auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
}

std::optional<TaskKey> keyAtRow(const TaskLock& held, int32_t row) {
    const std::vector<TaskKey>& rows = held.rows();
    if (row < 0 || static_cast<size_t>(row) >= rows.size()) {
        return std::nullopt;
    }
    return rows[static_cast<size_t>(row)];
}

TaskEntry* entryAtRow(const TaskLock& held, int32_t row) {
    const std::optional<TaskKey> key = keyAtRow(held, row);
    return key ? findTaskEntry(held, *key) : nullptr;
}

namespace {

bool isNewerTask(const TransferTask& a, const TransferTask& b) {
    return a.created > b.created;
}

}  // namespace

void sortTasksNewestFirst(std::vector<TransferTask>& tasks) {
    std::stable_sort(tasks.begin(), tasks.end(), isNewerTask);
}

void sortTaskRows(const TaskLock& held) {
    std::vector<TaskKey>& rows = held.rows();
    const std::map<TaskKey, TaskEntry>& entries = held.entries();
    std::stable_sort(rows.begin(), rows.end(), [&entries](const TaskKey& a, const TaskKey& b) {
        return isNewerTask(entries.at(a).task, entries.at(b).task);
    });
}

void sortFilesInFileOrder(std::vector<TransferFile>& files) {
    // The relative path encodes the name with regular expressions: worth
    // computing once per file rather than once per comparison.
    struct SortKey {
        int32_t status;
        std::string relPath;
        size_t index;
    };
    std::vector<SortKey> keys;
    keys.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        keys.push_back(SortKey{files[i].st.status, files[i].relPath(), i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
        if (a.status != b.status) {
            return a.status < b.status;
        }
        // std::string compares as unsigned bytes, a prefix first.
        return a.relPath < b.relPath;
    });
    std::vector<TransferFile> sorted;
    sorted.reserve(files.size());
    for (const SortKey& key : keys) {
        sorted.push_back(std::move(files[key.index]));
    }
    files = std::move(sorted);
}

void postUIUpdate(Engine& eng, const TaskLock& held, const UIUpdate& update) {
    postUIUpdates(eng, held, {update});
}

void postUIUpdate(const TaskLock& held, const UIUpdate& update) {
    postUIUpdate(engine(), held, update);
}

void postUIUpdates(const TaskLock& held, std::vector<UIUpdate> updates) {
    postUIUpdates(engine(), held, std::move(updates));
}

void postUIUpdates(Engine& eng, const TaskLock& /*held*/, std::vector<UIUpdate> updates) {
    // Row numbers must describe the table as it stands under the lock.
    // The list and the queue belong to the same set of engine objects, so
    // the list outlives every job of the queue.
    UIUpdateCallbackList& list = eng.uiCallbacks();
    eng.taskQueue().post(
        [&list, updates = std::move(updates)] {
            for (const UIUpdate& update : updates) {
                list.invokeWithArgs(update);
            }
        },
        0);
}
