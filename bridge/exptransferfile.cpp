/*
 * The URL setter turns a file URL into a path and calls the path setter. The path setter delegates
 * to placeBelow, which asks savePathBelow for a path and either stores it or clears save_path.
 * progress and st derive values from the wrapped record.
 */
#include "bridge/exptransferfile.h"

#include "core/util/fileurl.h"
#include "engine/savepaths.h"

#include <algorithm>
#include <limits>

std::shared_ptr<ExpTransferFileStatus> ExpTransferFile::st() const {
    return std::make_shared<ExpTransferFileStatus>(m_p.st);
}

int32_t ExpTransferFile::progress() const {
    // TransferFile::progress is 64-bit; clamping keeps an out-of-range value at the int32 bounds
    // instead of wrapping, so 3000000000 becomes 2147483647.
    return static_cast<int32_t>(std::clamp<int64_t>(
        m_p.progress(), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

std::shared_ptr<ExpTransferFile> ExpTransferFile::createWithTid(std::string tid, std::string root,
                                                                std::string uri, std::string thumb,
                                                                std::string fileName,
                                                                std::string mime,
                                                                int64_t totalSize) {
    return std::make_shared<ExpTransferFile>(
        TransferFile(std::move(tid), std::move(root), std::move(uri), std::move(thumb),
                     std::move(fileName), std::move(mime), totalSize));
}

bool ExpTransferFile::setSaveRootPath(const std::string& saveRoot, const std::string& subPath) {
    return placeBelow(m_p, saveRoot, subPath);
}

bool ExpTransferFile::placeBelow(TransferFile& record, const std::string& saveRoot,
                                 const std::string& subPath) {
    std::optional<std::string> path = savePathBelow(record, saveRoot, subPath);
    // A refused placement leaves save_path empty rather than at its old value, so the returned
    // flag and the field always agree.
    record.save_path = path ? std::move(*path) : std::string();
    return !record.save_path.empty();
}

bool ExpTransferFile::setSaveRootUrl(const std::string& folderUrl, const std::string& subPath) {
    const std::optional<std::string> saveRoot = fileurl::toPath(folderUrl);
    if (!saveRoot) {
        // A URL that is not a file URL clears the save path just as a refused path does, so both
        // failures leave the same state.
        m_p.save_path.clear();
        return false;
    }
    return setSaveRootPath(*saveRoot, subPath);
}
