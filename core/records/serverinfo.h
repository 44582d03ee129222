#pragma once

#include "core/json/jsonvalue.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// One device: its id, name, connection password, type and port.
struct ServerInfo {
    // How the password appears in the JSON form: masked as "*" in
    // announcements and share requests, real in the device file and in the
    // answer to a client that presented it.
    enum class Pwd { Real, Hidden };

    static constexpr int32_t kDefaultPort = 20168;
    // The password as announcements and share requests show it.
    static constexpr const char* kHiddenPwd = "*";
    // The longest texts a record may hold as another device answers it, so
    // that a device's record costs others a few kilobytes at the most (it
    // is kept for every transfer from that device). An id is 36 characters.
    static constexpr size_t kMaxUidBytes = 64;
    // Far beyond a computer's name; an announcement must hold it anyway.
    static constexpr size_t kMaxNameBytes = 512;
    static constexpr size_t kMaxTypeBytes = 64;
    static constexpr size_t kMaxPwdBytes = 512;

    std::string uid;
    std::string name;
    std::string pwd;
    std::string type;
    int32_t port = 0;

    // Members "uid", "name", "type", "pwd" (only when set), "port".
    JsonValue toJson(Pwd pwdForm) const;
    static ServerInfo fromJson(const JsonValue& json);
    // Empty when every text is within its limit above; otherwise the reason
    // the record is refused, naming the first text beyond its limit.
    std::string limitError() const;

    // This device's record, read from the data directory on every call and
    // made with a fresh identity when missing or damaged. Never fails.
    static ServerInfo me();
    // The same, for checks that must not pass on a record made up in the
    // moment: none when the file exists but cannot be read (no descriptors
    // left, an I/O error) and no record was read before in this process.
    static std::optional<ServerInfo> meIfReadable();
    // Stores this device's record (mode 0600, replaced atomically); false when
    // it could not be written.
    static bool saveMe(const ServerInfo& info);

    bool operator==(const ServerInfo&) const = default;
};
