#pragma once

#include "bridge/exptransferfilestatus.h"
#include "core/records/transferfile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

// One file (or folder) of a task as the interface holds it. A wrapper made
// with the default constructor has no id; createWithTid gives one.
class ExpTransferFile {
public:
    ExpTransferFile() = default;
    explicit ExpTransferFile(TransferFile record) : m_p(std::move(record)) {}

    TransferFile& p() { return m_p; }
    const TransferFile& p() const { return m_p; }

    std::string uid() const { return m_p.uid; }
    void setUid(std::string uid) { m_p.uid = std::move(uid); }
    std::string tid() const { return m_p.tid; }
    void setTid(std::string tid) { m_p.tid = std::move(tid); }
    std::string shareid() const { return m_p.shareid; }
    void setShareid(std::string shareid) { m_p.shareid = std::move(shareid); }
    std::string root() const { return m_p.root; }
    void setRoot(std::string root) { m_p.root = std::move(root); }
    std::string uri() const { return m_p.uri; }
    void setUri(std::string uri) { m_p.uri = std::move(uri); }
    std::string thumb() const { return m_p.thumb; }
    void setThumb(std::string thumb) { m_p.thumb = std::move(thumb); }
    std::string savePath() const { return m_p.save_path; }
    void setSavePath(std::string savePath) { m_p.save_path = std::move(savePath); }
    std::string fileName() const { return m_p.file_name; }
    void setFileName(std::string fileName) { m_p.file_name = std::move(fileName); }
    std::string mime() const { return m_p.mime; }
    void setMime(std::string mime) { m_p.mime = std::move(mime); }
    int64_t total() const { return m_p.total; }
    void setTotal(int64_t total) { m_p.total = total; }

    // A copy of the status; setting copies every field of the given one.
    std::shared_ptr<ExpTransferFileStatus> st() const;
    void setSt(const ExpTransferFileStatus& st) { m_p.st = st.p(); }

    // Percent done (TransferFile::progress).
    int32_t progress() const;
    // The file's place in its task (TransferFile::relPath).
    std::string relPath() const { return m_p.relPath(); }

    // A new file of task `tid` with a fresh id, no share and no save path.
    static std::shared_ptr<ExpTransferFile> createWithTid(std::string tid, std::string root,
                                                          std::string uri, std::string thumb,
                                                          std::string fileName, std::string mime,
                                                          int64_t totalSize);

    // Sets the save path to `saveRoot` / `subPath` / the record's `root` / the
    // file name made safe (engine/savepaths.h). A file name that is empty, "."
    // or "..", a `root` or `subPath` that is absolute or steps out, or a path
    // that would leave `saveRoot` is refused: the save path is then cleared
    // and the result is false.
    bool setSaveRootPath(const std::string& saveRoot, const std::string& subPath = {});
    // The same with the path of a file URL; any other URL is refused.
    bool setSaveRootUrl(const std::string& folderUrl, const std::string& subPath = {});
    // setSaveRootPath on a record in place (a list of many files is not
    // copied file by file).
    static bool placeBelow(TransferFile& record, const std::string& saveRoot,
                           const std::string& subPath = {});

private:
    TransferFile m_p;
};
