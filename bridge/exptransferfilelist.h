#pragma once

#include "bridge/exptransferfile.h"
#include "core/records/transferfile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The files of one task, in order.
class ExpTransferFileList {
public:
    std::vector<TransferFile>& p() { return m_p; }
    const std::vector<TransferFile>& p() const { return m_p; }

    int32_t count() const { return static_cast<int32_t>(m_p.size()); }
    // A copy of the record at `index`; a wrapper with an empty record when
    // the index is out of range. Editing it leaves the list unchanged.
    std::shared_ptr<ExpTransferFile> get(int32_t index) const;
    // Appends a copy.
    void add(const ExpTransferFile& file) { m_p.push_back(file.p()); }
    // Calls `edit` with a copy of every record in order, on this thread, and
    // writes each edited copy back. `edit` must not add to or remove from
    // the list.
    void update(const std::function<void(ExpTransferFile&)>& edit);

    // Accepting a task: gives every file its save path below the folder of
    // `folderUrl` (ExpTransferFile::setSaveRootUrl), then makes paths that two
    // files share unique ("name (1).ext"), so no file overwrites another.
    // False when any file's path was refused; that file's save path is empty.
    bool setSaveRootUrl(const std::string& folderUrl);

private:
    std::vector<TransferFile> m_p;
};
