#pragma once

#include "core/records/transferfile.h"
#include "core/store/transfertaskdb.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

// The records of sent files that "/file/read" looked up, kept so that the
// thousands of reads of one folder, or the hundred chunk reads of one large
// file, do not each open and parse the task's manifest, which cost far more
// than the read itself.
//
// A kept record is used only while no manifest was written or removed
// through a store of this process since it was read (the send store's
// manifests change only that way), and only while its task's manifest is
// there. Records come without their status, which a read does not need.
// All operations may run on any threads at once.
class SentFileCache {
public:
    // Records kept at most; beyond that the oldest reads are read again.
    static constexpr size_t kMaxRecords = 256;

    // As TransferTaskDb::file, with a default status: 1 found, 0 no such
    // task, -1 failure (the text in `store`'s lastErr).
    int file(TransferTaskDb& store, const std::string& tid, const std::string& fid,
             TransferFile& file);

private:
    // The store's folder, the task id, the file id.
    using Key = std::tuple<std::string, std::string, std::string>;

    std::mutex m_mutex;
    // The manifest writes counted when the kept records were read.
    uint64_t m_writes = 0;
    std::map<Key, TransferFile> m_records;
};
