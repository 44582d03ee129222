#pragma once

#include "core/json/jsonvalue.h"
#include "core/records/transferfile.h"

#include <cstdint>
#include <string>
#include <vector>

// The counters of a task; its state and progress are derived from them.
struct TransferTaskStatus {
    int32_t total = 0;
    int32_t failed = 0;
    bool remote = false;  // a failure was reported by the other device
    int32_t successes = 0;
    std::string error;

    bool operator==(const TransferTaskStatus&) const = default;
};

// One transfer task, on either side.
struct TransferTask {
    std::string uid;
    std::string ip;
    int32_t port = 0;
    std::string pwd;  // the password to present to the peer
    std::string remote_uid;
    std::string remote_name;
    std::string remote_type;
    std::string local_uid;
    int32_t from_me = 1;  // 1 when this device sends
    int32_t started = 0;
    std::string root;     // on a received task, the chosen save folder (URL text)
    int64_t created = 0;  // seconds since the epoch
    TransferTaskStatus st;

    TransferTask() = default;
    // A new outgoing task with a fresh id, addressed from this device.
    TransferTask(std::string ip_, int32_t port_, std::string remote_uid_, std::string remote_name_,
                 std::string remote_type_);

    // The task message between devices: the task's members and "files", each
    // in its peer form. The status does not travel.
    JsonValue toJson(const std::vector<TransferFile>& files) const;
    // The full local reader; appends the files of "files" to `files`.
    void fromJson(const JsonValue& json, std::vector<TransferFile>& files);
    // The reader for an offer from a peer: "root" is ignored and the files are
    // read in their peer form only.
    void fromPeerJson(const JsonValue& json, std::vector<TransferFile>& files);

    // The task as the peer must store it: addressed back to this device with
    // its real password, and the direction inverted.
    TransferTask remoteView() const;

    bool operator==(const TransferTask&) const = default;

private:
    void readMembers(const JsonValue& json);
};
