#pragma once

#include "engine/taskkey.h"

#include <optional>
#include <string>
#include <vector>

// Deleting a task's record in two steps, so that a deletion cut short by a
// kill or a power loss never strands anything: the record is first set aside
// in one step (TransferTaskDb::setAsideTask), which takes the task out of its
// store; then the temporary files of its unfinished downloads are swept
// (taskleftovers.h), and only then are the record and the task's bookmarks
// deleted, since the sweep reads both. A deletion that did not end is
// finished at the next start.

// The time the removal of a task's record is retried for.
inline constexpr int kRemoveTimeLimitMs = 200;

// A task whose record is set aside for deletion.
struct SetAsideTask {
    TaskKey key;
    // The store that holds the record now; empty when there was none.
    std::string root;
};

// The first step: none, with the store's text in `error`, when the record
// cannot be set aside; the task is then as it was.
std::optional<SetAsideTask> setAsideStoredTask(const TaskKey& key, std::string& error);

// What the rest of a deletion left: the temporary files that could not be
// deleted, each as "<path> (<reason>)", and the store's text when the record
// could not be (it is tried again at the next start).
struct RemovalRest {
    std::vector<std::string> stayed;
    std::string error;
};

// The rest of the deletion: for a received task, its temporary files; then
// its record and its bookmarks. For a received task that ran, call it once
// the runs that could still write those files have let go.
RemovalRest finishRemoval(const SetAsideTask& task);

// At start-up, before the tasks are listed: finishes every deletion that
// did not end.
void finishInterruptedRemovals();
