#pragma once

#include "engine/taskkey.h"
#include "engine/taskstatusupdater.h"

class Engine;

// Applies one batch of file statuses of a task to the task table, under the
// task lock: each status replaces the status of its loaded file (a file row
// notice each), unless that file's final status is counted already (see
// TaskEntry::countedFinals), so a repeated final report changes nothing;
// final statuses count into the task's counters (a failure
// also gives the task its error text and is written to the task's status
// file), and a task with no unfinished file left completes: it stops
// running, its status file is written and its files are sorted. Ends with a
// notice for the task row and, after a sort, one for all its file rows. Statuses of a task the
// engine does not hold, or of files not loaded, are dropped. The flush function of the status
// committer of `eng`, applied to its table.
void applyFileStatuses(Engine& eng, const TaskKey& key,
                       const TaskStatusUpdater::FileStatuses& statuses);
// The same on the process's engine.
void applyFileStatuses(const TaskKey& key, const TaskStatusUpdater::FileStatuses& statuses);
