#pragma once

#include "bridge/exptransferfilelist.h"
#include "bridge/exptransfertaskstatus.h"
#include "core/records/transfertask.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

// A transfer task as the interface holds it. A default wrapper has empty
// texts, zero numbers and `fromMe` 1.
class ExpTransferTask {
public:
    ExpTransferTask() = default;
    explicit ExpTransferTask(TransferTask record) : m_p(std::move(record)) {}

    TransferTask& p() { return m_p; }
    const TransferTask& p() const { return m_p; }

    std::string uid() const { return m_p.uid; }
    void setUid(std::string uid) { m_p.uid = std::move(uid); }
    std::string ip() const { return m_p.ip; }
    void setIp(std::string ip) { m_p.ip = std::move(ip); }
    int32_t port() const { return m_p.port; }
    void setPort(int32_t port) { m_p.port = port; }
    std::string pwd() const { return m_p.pwd; }
    void setPwd(std::string pwd) { m_p.pwd = std::move(pwd); }
    std::string remoteUid() const { return m_p.remote_uid; }
    void setRemoteUid(std::string uid) { m_p.remote_uid = std::move(uid); }
    std::string remoteName() const { return m_p.remote_name; }
    void setRemoteName(std::string name) { m_p.remote_name = std::move(name); }
    std::string remoteDevType() const { return m_p.remote_type; }
    void setRemoteDevType(std::string type) { m_p.remote_type = std::move(type); }
    std::string localUid() const { return m_p.local_uid; }
    void setLocalUid(std::string uid) { m_p.local_uid = std::move(uid); }
    int32_t fromMe() const { return m_p.from_me; }
    void setFromMe(int32_t fromMe) { m_p.from_me = fromMe; }
    int32_t started() const { return m_p.started; }
    void setStarted(int32_t started) { m_p.started = started; }
    // On a received task, the save folder's file URL.
    std::string root() const { return m_p.root; }
    void setRoot(std::string root) { m_p.root = std::move(root); }
    // Seconds since the epoch.
    int64_t created() const { return m_p.created; }
    void setCreated(int64_t created) { m_p.created = created; }

    // A copy of the counters; setting copies every field of the given ones.
    std::shared_ptr<ExpTransferTaskStatus> st() const;
    void setSt(const ExpTransferTaskStatus& st) { m_p.st = st.p(); }

    // A new task sent from this device to the given peer: fresh id, this
    // device's id as `local_uid`, created now, not started.
    static std::shared_ptr<ExpTransferTask> createWithIp(std::string ip, int32_t port,
                                                         std::string remoteUid,
                                                         std::string remoteName,
                                                         std::string remoteType);

    // The task as the peer must store it (TransferTask::remoteView).
    std::shared_ptr<ExpTransferTask> toRemoteTask() const;

    // Fills this task from a task message sent by a peer (the answer to a
    // share request) and appends its files to `files`. Only what a peer may
    // choose is read: the message's "root" and everything but the files'
    // peer form are ignored, so a peer cannot pick save paths or statuses.
    void fromJSON(const std::string& json, ExpTransferFileList& files);
    // fromJSON for the answer to this device's share request, which becomes
    // a received task like an offer and so meets an offer's bounds: the
    // text an offer beyond them is refused with (nothing read when the text
    // itself is beyond them), or empty when the answer was read within them.
    std::string fromShareAnswer(const std::string& json, ExpTransferFileList& files);

private:
    TransferTask m_p;
};
