#include "bridge/expmarlquinhttpclient.h"

namespace {

PeerAddr peerAddr(const std::string& ip, int32_t port, const std::string& pwd) {
    return PeerAddr{ip, port, pwd};
}

}  // namespace

ExpMarlquinHttpClientResult ExpMarlquinHttpClient::infoFromIp(const std::string& ip, int32_t port,
                                                              const std::string& pwd,
                                                              ExpServerInfo& outServer) {
    return ExpMarlquinHttpClientResult(m_p.info(peerAddr(ip, port, pwd), outServer.p()));
}

ExpMarlquinHttpClientResult ExpMarlquinHttpClient::sendTaskToIp(const std::string& ip, int32_t port,
                                                                const std::string& pwd,
                                                                const ExpTransferTask& task,
                                                                const ExpTransferFileList& files) {
    return ExpMarlquinHttpClientResult(m_p.sendTask(peerAddr(ip, port, pwd), task.p(), files.p()));
}

ExpMarlquinHttpClientResult ExpMarlquinHttpClient::sendTaskRecvNotifToIp(const std::string& ip,
                                                                         int32_t port,
                                                                         const std::string& pwd,
                                                                         const std::string& tid,
                                                                         bool accept) {
    return ExpMarlquinHttpClientResult(m_p.sendTaskRecvNotif(peerAddr(ip, port, pwd), tid, accept));
}

ExpMarlquinHttpClientResult ExpMarlquinHttpClient::readFileFromIp(
    const std::string& ip, int32_t port, const std::string& pwd, const std::string& tid,
    const std::string& fid, const std::string& subPath, int64_t offset) {
    return ExpMarlquinHttpClientResult(
        m_p.readFile(peerAddr(ip, port, pwd), tid, fid, subPath, offset));
}

ExpMarlquinHttpClientResult ExpMarlquinHttpClient::sendStatusToIp(
    const std::string& ip, int32_t port, const std::string& pwd, const std::string& tid,
    const std::string& fid, const ExpTransferFileStatus& status) {
    return ExpMarlquinHttpClientResult(
        m_p.sendStatus(peerAddr(ip, port, pwd), tid, fid, status.p()));
}

ExpMarlquinHttpClientResult ExpMarlquinHttpClient::sendStartTaskToIp(const std::string& ip,
                                                                     int32_t port,
                                                                     const std::string& pwd,
                                                                     const std::string& tid) {
    return ExpMarlquinHttpClientResult(m_p.sendStartTask(peerAddr(ip, port, pwd), tid));
}

ExpMarlquinHttpClientResult ExpMarlquinHttpClient::sendStopTaskToIp(const std::string& ip,
                                                                    int32_t port,
                                                                    const std::string& pwd,
                                                                    const std::string& tid) {
    return ExpMarlquinHttpClientResult(m_p.sendStopTask(peerAddr(ip, port, pwd), tid));
}

ExpMarlquinHttpClientResult ExpMarlquinHttpClient::shareFilesFromIp(const std::string& ip,
                                                                    int32_t port,
                                                                    const std::string& pwd) {
    return ExpMarlquinHttpClientResult(m_p.shareFiles(peerAddr(ip, port, pwd)));
}

ExpMarlquinHttpClientResult ExpMarlquinHttpClient::sendShareReqToIp(
    const std::string& ip, int32_t port, const std::string& pwd,
    const std::vector<std::string>& ids) {
    return ExpMarlquinHttpClientResult(m_p.sendShareReq(peerAddr(ip, port, pwd), ids));
}
