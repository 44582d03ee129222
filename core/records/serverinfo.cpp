#include "core/records/serverinfo.h"

#include "core/records/appdatadir.h"
#include "platform/atomicfile.h"
#include "platform/uuid.h"

#include <mutex>

namespace {

// One lock over reading and writing the device file, so a reader never takes
// a file that is being replaced for a missing one and makes a new identity.
std::mutex& deviceFileMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string deviceFilePath() {
    return appDataDir() + "/server";
}

bool writeDeviceFile(const ServerInfo& info) {
    return platform::writeFileAtomically(deviceFilePath(),
                                         info.toJson(ServerInfo::Pwd::Real).toJsonString(), 0600);
}

}  // namespace

JsonValue ServerInfo::toJson(Pwd pwdForm) const {
    JsonValue json = JsonValue::newObject();
    json.setString("uid", uid);
    json.setString("name", name);
    json.setString("type", type);
    if (!pwd.empty()) {
        json.setString("pwd", pwdForm == Pwd::Hidden ? std::string("*") : pwd);
    }
    json.setInt("port", port);
    return json;
}

ServerInfo ServerInfo::fromJson(const JsonValue& json) {
    ServerInfo info;
    info.uid = json.get("uid").toString();
    info.name = json.get("name").toString();
    info.pwd = json.get("pwd").toString();
    info.type = json.get("type").toString();
    info.port = json.get("port").toInt();
    return info;
}

ServerInfo ServerInfo::me() {
    std::lock_guard lock(deviceFileMutex());
    ServerInfo info;
    std::string text;
    if (platform::readWholeFile(deviceFilePath(), text)) {
        info = fromJson(JsonValue::parse(text));
    }
    if (info.uid.empty()) {
        info = ServerInfo{};
        info.uid = platform::newUuid();
        info.name = localServerName();
        info.type = localServerType();
        info.port = kDefaultPort;
        writeDeviceFile(info);
    }
    if (info.port < 1 || info.port > 65535) {
        info.port = kDefaultPort;
    }
    return info;
}

bool ServerInfo::saveMe(const ServerInfo& info) {
    std::lock_guard lock(deviceFileMutex());
    return writeDeviceFile(info);
}
