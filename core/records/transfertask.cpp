/*
 * Creates, serializes and reads transfer tasks, and builds the mirrored copy a peer stores. toJson
 * writes the task members together with each file in its peer form. fromJson and fromPeerJson
 * share readMembers and differ only in whether "root" is taken and which file reader runs. The
 * constructor and remoteView both take this device's record from ServerInfo::me(), which reads the
 * device file under its lock and may create a new identity.
 */
#include "core/records/transfertask.h"

#include "core/records/serverinfo.h"
#include "platform/uuid.h"

#include <chrono>
#include <utility>

// created is the current wall-clock time in whole seconds since the Unix epoch.
TransferTask::TransferTask(std::string ip_, int32_t port_, std::string remote_uid_,
                           std::string remote_name_, std::string remote_type_)
    : uid(platform::newUuid()),
      ip(std::move(ip_)),
      port(port_),
      remote_uid(std::move(remote_uid_)),
      remote_name(std::move(remote_name_)),
      remote_type(std::move(remote_type_)),
      local_uid(ServerInfo::me().uid),
      created(std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count()) {}

JsonValue TransferTask::toJson(const std::vector<TransferFile>& files) const {
    JsonValue json = JsonValue::newObject();
    json.setString("uid", uid);
    json.setString("ip", ip);
    json.setInt("port", port);
    // The password is written in full, not masked.
    json.setString("pwd", pwd);
    json.setString("remote_uid", remote_uid);
    json.setString("remote_name", remote_name);
    json.setString("remote_type", remote_type);
    json.setString("local_uid", local_uid);
    json.setInt("from_me", from_me);
    json.setInt("started", started);
    json.setString("root", root);
    json.setInt64("created", created);
    JsonValue list = JsonValue::newArray();
    for (const TransferFile& file : files) {
        list.append(file.toPeerJson());
    }
    json.set("files", list);
    return json;
}

// root and st are left as they were. A missing "from_me" reads as 0 (received), not the member's
// default of 1.
void TransferTask::readMembers(const JsonValue& json) {
    uid = json.get("uid").toString();
    ip = json.get("ip").toString();
    port = json.get("port").toInt();
    pwd = json.get("pwd").toString();
    remote_uid = json.get("remote_uid").toString();
    remote_name = json.get("remote_name").toString();
    remote_type = json.get("remote_type").toString();
    local_uid = json.get("local_uid").toString();
    from_me = json.get("from_me").toInt();
    started = json.get("started").toInt();
    created = json.get("created").toInt64();
}

// Files are appended after whatever `files` already holds.
void TransferTask::fromJson(const JsonValue& json, std::vector<TransferFile>& files) {
    readMembers(json);
    root = json.get("root").toString();
    const JsonValue list = json.get("files");
    for (int32_t i = 0; i < list.length(); ++i) {
        TransferFile file;
        file.fromJson(list.at(i));
        files.push_back(std::move(file));
    }
}

// root keeps the value this task held before the call.
void TransferTask::fromPeerJson(const JsonValue& json, std::vector<TransferFile>& files) {
    readMembers(json);
    const JsonValue list = json.get("files");
    for (int32_t i = 0; i < list.length(); ++i) {
        TransferFile file;
        file.fromPeerJson(list.at(i));
        files.push_back(std::move(file));
    }
}

// uid, root, started, created and st are copied unchanged, so both devices hold the same task id.
// Any nonzero from_me becomes 0 and 0 becomes 1.
TransferTask TransferTask::remoteView() const {
    const ServerInfo me = ServerInfo::me();
    TransferTask view = *this;
    view.ip = "";
    view.port = me.port;
    view.pwd = me.pwd;
    view.remote_uid = me.uid;
    view.remote_name = me.name;
    view.remote_type = me.type;
    view.local_uid = remote_uid;
    view.from_me = from_me == 0 ? 1 : 0;
    return view;
}
