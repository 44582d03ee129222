#include "core/server/sentfilecache.h"

int SentFileCache::file(TransferTaskDb& store, const std::string& tid, const std::string& fid,
                        TransferFile& file) {
    // Counted before the read: a write that ends during it makes the record
    // count as read before that write, so it is read again next time.
    const uint64_t writes = TransferTaskDb::manifestWrites();
    if (store.hasTask(tid)) {
        std::lock_guard lock(m_mutex);
        const auto kept = m_records.find(Key{store.rootDir(), tid, fid});
        if (kept != m_records.end() && m_writes == writes) {
            file = kept->second;
            return 1;
        }
    }
    const int found = store.file(tid, fid, file);
    if (found != 1) {
        return found;
    }
    file.st = TransferFileStatus{};
    std::lock_guard lock(m_mutex);
    if (m_writes != writes || m_records.size() >= kMaxRecords) {
        m_records.clear();
        m_writes = writes;
    }
    m_records.insert_or_assign(Key{store.rootDir(), tid, fid}, file);
    return 1;
}
