#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

// One task row as the device reports it.
struct TaskProgress {
    std::string tid;
    bool fromMe = false;
    // The row's state: 0 while a file is unfinished, then 1, or -1 when any failed.
    int32_t status = 0;
    // Counted over the row's loaded files (none before they are loaded).
    int32_t done = 0;
    int32_t failed = 0;
    int32_t total = 0;
    std::string error;

    bool finished() const { return status != 0; }
    bool sameCounts(const TaskProgress& other) const {
        return done == other.done && failed == other.failed && total == other.total;
    }
};

// Follows the task rows through TaskMgr and reports their changes as
// "progress" and "done" lines. Used on the main thread only.
class TaskWatcher {
public:
    // Takes the rows as they stand without reporting them: a task finished
    // before this process ran is not reported as done again.
    void snapshot() { scan(Report::No); }
    // Reports what changed since the last look: "progress" when a row's
    // counts moved, "done" when it finished (also when it finishes again
    // after a restart), and tells `onFinished`.
    void check() { scan(Report::Yes); }

    std::function<void(const TaskProgress&)> onFinished;

private:
    enum class Report { No, Yes };
    using Key = std::pair<std::string, bool>;

    void scan(Report report);

    std::map<Key, TaskProgress> m_last;
};

// The row of `row` with its file counts; none when it does not exist or
// moved while it was read.
std::optional<TaskProgress> readTaskProgress(int32_t row);
