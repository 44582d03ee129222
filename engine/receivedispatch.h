#pragma once

#include "core/records/transferfile.h"
#include "engine/receiverun.h"

#include <cstddef>
#include <string>
#include <vector>

// Hands the unfinished files of one run of a received task to the client
// pool as its workers free up, instead of all at once: at most as many jobs
// of the run wait or run at a time as the pool may have workers, and each
// job that ends posts the next ones. Plain files are downloaded whole;
// a folder by its pending entries (its failed ones made pending again when
// the dispatch reaches it), first those pending at that moment by path,
// then those its listings add, in the order they come; a folder with
// nothing pending by a listing of its top level. A folder's entries are read
// from its database a few at a time, so a folder of a million pending
// entries costs the memory of a few, and the task lock is held only while a
// few jobs are posted. Every job of the run shares the dispatch, and so the
// one copy of the run (the sender's record) and of each folder's record.
//
// Lock order: a dispatch's own lock comes before the task lock; it is never
// taken while the task lock is held.

// One unfinished file of the task entry, in the order the files start: its
// place among the entry's files (whose order stays while the task runs), its
// id, and for a folder its record.
struct DispatchedFile {
    size_t index = 0;
    std::string fid;
    bool isFolder = false;
    TransferFile folder{};
};

// Starts the dispatch of `files` for `run`. Call it without the task lock.
void dispatchRunFiles(const ReceiveRun& run, std::vector<DispatchedFile> files);
