#pragma once

#include "core/json/jsonvalue.h"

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

    std::string uid;
    std::string name;
    std::string pwd;
    std::string type;
    int32_t port = 0;

    // Members "uid", "name", "type", "pwd" (only when set), "port".
    JsonValue toJson(Pwd pwdForm) const;
    static ServerInfo fromJson(const JsonValue& json);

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
