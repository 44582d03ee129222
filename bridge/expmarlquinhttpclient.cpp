/*
 * Keeps a process-wide registry of the MarlquinHttpClient inside each live wrapper, so that
 * cancelAll can reach every one of them. Each route method wraps the address, port and password
 * into a PeerAddr, forwards the call to that client and returns its HttpResult unchanged in a
 * result wrapper. The constructor sets the time limit and registers the client, and the destructor
 * unregisters it. Both hold the registry's mutex, as cancelAll does, so cancelAll never calls a
 * client whose wrapper has already finished its destructor. Once cancelAll has run, its flag stays
 * set for the rest of the process.
 */
#include "bridge/expmarlquinhttpclient.h"

#include <mutex>
#include <set>

namespace {

// Every client that exists, so that the end of the process can cancel them.
struct LiveClients {
    // Guards both clients and cancelled; every access to them below takes this lock.
    std::mutex mutex;
    std::set<MarlquinHttpClient*> clients;
    // Set by cancelAll and never reset, so every constructor after that point cancels its client
    // at once.
    bool cancelled = false;
};

// The first call creates the registry, and function-local static initialization makes that
// creation thread-safe even when several clients are constructed at the same time.
LiveClients& liveClients() {
    // Never destroyed: a client may go after the static destructors ran.
    static auto* live = new LiveClients;
    return *live;
}

PeerAddr peerAddr(const std::string& ip, int32_t port, const std::string& pwd) {
    return PeerAddr{ip, port, pwd};
}

}  // namespace

ExpMarlquinHttpClient::ExpMarlquinHttpClient(int32_t timeLimitMs) {
    // The limit is set before the client is registered, so a cancel coming from cancelAll only
    // ever reaches a client that is already configured.
    m_p.setTotalTimeLimit(timeLimitMs);
    LiveClients& live = liveClients();
    std::lock_guard lock(live.mutex);
    live.clients.insert(&m_p);
    // Read under the same lock that cancelAll holds while setting it, so a client made during
    // cancelAll is cancelled either here or by cancelAll's loop.
    if (live.cancelled) {
        m_p.cancel();
    }
}

ExpMarlquinHttpClient::~ExpMarlquinHttpClient() {
    LiveClients& live = liveClients();
    std::lock_guard lock(live.mutex);
    // Erased by address before the member is destroyed, so cancelAll cannot reach it afterwards.
    live.clients.erase(&m_p);
}

void ExpMarlquinHttpClient::cancelAll() {
    LiveClients& live = liveClients();
    std::lock_guard lock(live.mutex);
    // Set before the loop and under the lock, so any wrapper constructed after this sees it in its
    // constructor.
    live.cancelled = true;
    for (MarlquinHttpClient* client : live.clients) {
        client->cancel();
    }
}

ExpMarlquinHttpClientResult ExpMarlquinHttpClient::infoFromIp(const std::string& ip, int32_t port,
                                                              const std::string& pwd,
                                                              ExpServerInfo& outServer) {
    // The client fills the record behind outServer.p() directly, so the wrapper passed in is
    // updated without being replaced.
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
