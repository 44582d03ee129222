#pragma once

#include "core/json/jsonvalue.h"

#include <cstdint>
#include <string>

// The state of one file of a task.
struct TransferFileStatus {
    static constexpr int32_t kRunning = 0;  // not finished: waiting or running
    static constexpr int32_t kDone = 1;
    static constexpr int32_t kFailed = -1;

    int32_t status = kRunning;
    bool remote = false;  // the failure happened on the other device
    int64_t offset = 0;   // bytes done
    std::string error;
    std::string desc;  // short description, used for folder progress

    bool operator==(const TransferFileStatus&) const = default;
};

// One file (or folder) of a task.
struct TransferFile {
    std::string uid;
    std::string tid;
    std::string shareid;
    std::string root;  // relative folder in front of the name, "" at the top level
    std::string uri;   // where the sending device reads the item
    std::string thumb;
    std::string save_path;  // where the receiving device writes the item
    std::string file_name;
    std::string mime;  // "inode/directory" for a folder
    int64_t total = 0;
    TransferFileStatus st;

    TransferFile() = default;
    // A new file with a fresh id.
    TransferFile(std::string tid_, std::string root_, std::string uri_, std::string thumb_,
                 std::string file_name_, std::string mime_, int64_t total_);

    // The form a peer sees: "uid", "tid", "shareid", "total", "file_name", "mime".
    JsonValue toPeerJson() const;
    // The full local reader: overwrites the members present in `json`, the
    // status, root, uri, thumb and save path included.
    void fromJson(const JsonValue& json);
    // The reader for messages from a peer: takes only the six peer-form
    // members and leaves everything a peer must not choose untouched.
    void fromPeerJson(const JsonValue& json);

    // Percentage done: 100 when finished or failed, 99 for an unfinished empty file.
    int64_t progress() const;
    // root + "/" + the encoded file name, or the encoded name alone at the top.
    std::string relPath() const;

    bool operator==(const TransferFile&) const = default;
};
