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
// taken over only where it can belong to one file or entry alone: a plain
// file's when no other file of the task is saved at that name; an entry's
// when no other entry of its folder has that temporary name or is saved at
// it. Only files and entries that came some way (recorded done, or with
// bytes committed) take one over; the others start from 0 anyway. A file
// that entries shared holds the bytes of whichever wrote last: it goes, and
// they start from 0; those recorded done stay done (that version named a
// file right after recording it done). A file of the task saved at such a
// name stays as it is. Nothing is touched once the run has ended. `files`
// are the task's files as the table holds them.
void adoptLegacyTemporaries(const ReceiveRun& run, const std::vector<TransferFile>& files);
