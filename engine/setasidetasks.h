#pragma once

#include "engine/taskkey.h"
#include "engine/taskleftovers.h"

#include <functional>
#include <string>
#include <vector>

// Deleting a task's record in steps, so that a deletion cut short by a kill
// or a power loss strands nothing: the record is first set aside in one step
// (TransferTaskDb::setAsideTask), which takes the task out of its store;
// then its temporary files are swept (taskleftovers.h), then its bookmarks
// deleted, and only then the record, which the sweep reads. A deletion that
// did not end is finished at the next start.

// The time the deletion of a task's record is retried for.
inline constexpr int kRemoveTimeLimitMs = 200;

// Text of a removal whose task went but whose record could not be deleted;
// the store's text follows.
inline constexpr const char* kRecordStayedError =
    "The task was deleted; what is left of its records goes at the next start. ";

// The first step: false, with the store's text in `error`, when the record
// cannot be set aside; the task is then as it was.
bool setAsideStoredTask(const TaskKey& key, std::string& error);

// Text of a removal whose task went but whose records could not be read
// yet, so that its files could not be looked for; the store's text follows.
inline constexpr const char* kRecordUnreadError =
    "The task was deleted; its unfinished files are deleted at the next start, as its records "
    "cannot be read now. ";

// The plan of the sweep of a task set aside: false, with the text to tell
// in `error`, when its records cannot be read; the deletion then ends at a
// later start.
bool planRemoval(const TaskKey& key, LeftoverPlan& plan, std::string& error);

// What the rest of a deletion left: the temporary files that could not be
// deleted, each as "<path> (<reason>)", and a text when the record could not
// be deleted (it is tried again at the next start).
struct RemovalRest {
    std::vector<std::string> stayed;
    std::string error;
};

// The rest of the deletion of a task set aside: the sweep that `plan`
// gives, its bookmarks, its record. `stopping`, asked while it sweeps,
// leaves the rest to the next start. For a received task that ran, call it
// once the runs that could still write those files have let go.
RemovalRest finishRemoval(const TaskKey& key, const LeftoverPlan& plan,
                          const std::function<bool()>& stopping);

// At start-up, before the tasks are listed: finishes every deletion that
// did not end, unless `stopping` says the engine stops.
void finishInterruptedRemovals(const std::function<bool()>& stopping);
