#include "core/records/serverinfo.h"

#include "core/records/appdatadir.h"
#include "core/util/stringutil.h"
#include "platform/atomicfile.h"
#include "platform/uuid.h"

#include <sys/stat.h>
#include <cerrno>
#include <mutex>
#include <optional>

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
        json.setString("pwd", pwdForm == Pwd::Hidden ? std::string(kHiddenPwd) : pwd);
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

std::string ServerInfo::limitError() const {
    struct Field {
        const char* what;
        const std::string& text;
        size_t limit;
    };
    const Field fields[] = {{"id", uid, kMaxUidBytes},
                            {"name", name, kMaxNameBytes},
                            {"type", type, kMaxTypeBytes},
                            {"password", pwd, kMaxPwdBytes}};
    for (const Field& field : fields) {
        if (field.text.size() > field.limit) {
            return stringFormat("The device's %s is longer than %zu bytes.", field.what,
                                field.limit);
        }
    }
    return "";
}

namespace {

// What tells one version of the device file from another without reading
// it: a replacement (every write here renames a new file into place) has
// another inode, an edit in place another size or time.
struct FileVersion {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static std::optional<FileVersion> of(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return std::nullopt;
        }
        return FileVersion{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    bool operator==(const FileVersion& other) const {
        const auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return device == other.device && inode == other.inode && size == other.size &&
               same(modified, other.modified) && same(changed, other.changed);
    }
};

// The last record read from or written to the device file, for the moments
// when the file exists but cannot be read (no descriptors left, an I/O
// error): answering then with a fresh identity would drop the password and
// replace the device's id for good. With the version of the file it was read
// from, the record also answers the peer server's password check of every
// request while the file stays as it was, instead of reading it each time.
struct GoodRecord {
    std::string path;
    ServerInfo info;
    std::optional<FileVersion> readFrom;
};

std::optional<GoodRecord>& goodRecordSlot() {
    static std::optional<GoodRecord> record;
    return record;
}

std::optional<ServerInfo> lastGoodRecord(const std::string& path) {
    const std::optional<GoodRecord>& slot = goodRecordSlot();
    if (!slot || slot->path != path) {
        return std::nullopt;
    }
    return slot->info;
}

void rememberGoodRecord(const std::string& path, const ServerInfo& info,
                        std::optional<FileVersion> readFrom = std::nullopt) {
    goodRecordSlot() = GoodRecord{path, info, readFrom};
}

// The remembered record, when it was read from the file as it still is.
std::optional<ServerInfo> unchangedRecord(const std::string& path,
                                          const std::optional<FileVersion>& version) {
    const std::optional<GoodRecord>& slot = goodRecordSlot();
    if (!version || !slot || slot->path != path || slot->readFrom != version) {
        return std::nullopt;
    }
    return slot->info;
}

ServerInfo freshIdentity() {
    ServerInfo info;
    info.uid = platform::newUuid();
    info.name = localServerName();
    info.type = localServerType();
    info.port = ServerInfo::kDefaultPort;
    return info;
}

ServerInfo withUsablePort(ServerInfo info) {
    if (info.port < 1 || info.port > 65535) {
        info.port = ServerInfo::kDefaultPort;
    }
    return info;
}

// Called with the device-file lock held. None only when the file exists but
// cannot be read and no record was read before.
std::optional<ServerInfo> readOrCreateLocked() {
    const std::string path = deviceFilePath();
    // Taken before the read: a change during the read makes the next call
    // read again.
    const std::optional<FileVersion> version = FileVersion::of(path);
    if (std::optional<ServerInfo> unchanged = unchangedRecord(path, version)) {
        return unchanged;
    }
    std::string text;
    int error = 0;
    if (!platform::readWholeFile(path, text, &error) && error != ENOENT) {
        return lastGoodRecord(path);
    }
    ServerInfo info = ServerInfo::fromJson(JsonValue::parse(text));
    if (info.uid.empty()) {
        // No file, or one that is not a device record: a new identity.
        info = freshIdentity();
        writeDeviceFile(info);
        rememberGoodRecord(path, info);
        return info;
    }
    rememberGoodRecord(path, info, version);
    return info;
}

}  // namespace

ServerInfo ServerInfo::me() {
    std::lock_guard lock(deviceFileMutex());
    std::optional<ServerInfo> info = readOrCreateLocked();
    // An identity that is not stored; the next call tries the file again.
    return withUsablePort(info ? std::move(*info) : freshIdentity());
}

std::optional<ServerInfo> ServerInfo::meIfReadable() {
    std::lock_guard lock(deviceFileMutex());
    std::optional<ServerInfo> info = readOrCreateLocked();
    if (info) {
        info = withUsablePort(std::move(*info));
    }
    return info;
}

bool ServerInfo::saveMe(const ServerInfo& info) {
    std::lock_guard lock(deviceFileMutex());
    if (!writeDeviceFile(info)) {
        return false;
    }
    rememberGoodRecord(deviceFilePath(), info);
    return true;
}
