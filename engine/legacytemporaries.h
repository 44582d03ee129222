#pragma once

#include "core/records/transferfile.h"
#include "engine/receiverun.h"

#include <vector>

// Takes over the temporary files that an earlier version's downloads of a
// received task left, renaming them to the names of the run's key, so that
// their downloads resume and finished ones get their names. That version
// tagged them per file of the task, one tag for all entries of a folder: a
// folder's entries whose saved names met wrote one file in turn, and a
// sender could name a file like another's temporary file. So a file is
// taken over only where it can belong to one file or entry alone, and only
// when it holds as many bytes as were recorded of it: a plain file's when
// no other file of the task is saved at that name; an entry's when no other
// entry of its folder has that temporary name or is saved at it. A file that
// entries shared holds the bytes of whichever wrote last, even of one
// recorded done that was stopped before it got its name: all of them are
// recorded to be fetched again (a folder recorded done becomes unfinished),
// and then the file goes. A file of the task saved at such a name stays as
// it is, and so does one that does not hold what was recorded: one recorded
// done then got its name, and one that did not starts from 0. Nothing is
// touched once the run has ended. `files` are the task's files as the table
// holds them. True when everything was done; false when something is left
// to the next run (the run ended, or a record could not be written).
bool adoptLegacyTemporaries(const ReceiveRun& run, const std::vector<TransferFile>& files);
