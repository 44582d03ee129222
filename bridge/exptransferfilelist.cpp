#include "bridge/exptransferfilelist.h"

#include "core/util/fileurl.h"
#include "engine/savepaths.h"

std::shared_ptr<ExpTransferFile> ExpTransferFileList::get(int32_t index) const {
    if (index < 0 || index >= count()) {
        return std::make_shared<ExpTransferFile>();
    }
    return std::make_shared<ExpTransferFile>(m_p[static_cast<size_t>(index)]);
}

void ExpTransferFileList::update(const std::function<void(ExpTransferFile&)>& edit) {
    // By index: the record is copied in and out, so nothing here holds a
    // reference into the vector while `edit` runs.
    for (size_t i = 0; i < m_p.size(); ++i) {
        ExpTransferFile file(m_p[i]);
        edit(file);
        if (i < m_p.size()) {
            m_p[i] = file.p();
        }
    }
}

bool ExpTransferFileList::setSaveRootUrl(const std::string& folderUrl) {
    // In place: a peer may offer many thousands of files.
    const std::optional<std::string> saveRoot = fileurl::toPath(folderUrl);
    bool allPlaced = saveRoot.has_value();
    for (TransferFile& file : m_p) {
        if (saveRoot) {
            allPlaced = ExpTransferFile::placeBelow(file, *saveRoot) && allPlaced;
        } else {
            file.save_path.clear();
        }
    }
    makeSavePathsUnique(m_p);
    return allPlaced;
}
