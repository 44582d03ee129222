/*
 * Wraps the core task record for the interface. Each getter hands out a new shared wrapper around
 * a copy, and the two JSON readers fill this task in place while appending files to the caller's
 * list.
 */
#include "bridge/exptransfertask.h"

#include "core/json/jsonvalue.h"
#include "core/server/offerbounds.h"

std::shared_ptr<ExpTransferTaskStatus> ExpTransferTask::st() const {
    return std::make_shared<ExpTransferTaskStatus>(m_p.st);
}

std::shared_ptr<ExpTransferTask> ExpTransferTask::createWithIp(std::string ip, int32_t port,
                                                               std::string remoteUid,
                                                               std::string remoteName,
                                                               std::string remoteType) {
    return std::make_shared<ExpTransferTask>(TransferTask(
        std::move(ip), port, std::move(remoteUid), std::move(remoteName), std::move(remoteType)));
}

std::shared_ptr<ExpTransferTask> ExpTransferTask::toRemoteTask() const {
    return std::make_shared<ExpTransferTask>(m_p.remoteView());
}

void ExpTransferTask::fromJSON(const std::string& json, ExpTransferFileList& files) {
    m_p.fromPeerJson(JsonValue::parse(json), files.p());
}

std::string ExpTransferTask::fromShareAnswer(const std::string& json, ExpTransferFileList& files) {
    // Parsing costs memory by the token: the text is measured first.
    if (const char* problem = offerbounds::textProblem(json)) {
        return problem;
    }
    fromJSON(json, files);
    // The bounds are checked only after parsing, so on a refusal this task and `files` already
    // hold what was read.
    const char* problem = offerbounds::taskProblem(m_p, files.p());
    // A null problem means the answer is within bounds, and the empty string then signals success.
    return problem != nullptr ? problem : "";
}
