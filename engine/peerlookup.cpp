#include "engine/peerlookup.h"

namespace {

// Asks the device at `ip`:`port` (only one presenting `pinnedKey`, when
// given) who it is; true when it is `uid`, with the record it answered and
// the key it presented.
bool isDevice(MarlquinHttpClient& client, const std::string& ip, int32_t port,
              const std::string& pwd, const std::string& uid, const std::string& pinnedKey,
              ServerInfo& answered, std::string& presentedKey) {
    if (ip.empty() || uid.empty()) {
        return false;
    }
    // A first contact's connection is checked for no key, so the pinned
    // requests that follow cannot use it: it is closed rather than left to
    // hold one of the device's workers while it idles.
    client.setKeepConnection(!pinnedKey.empty());
    ServerInfo info;
    HttpResult result = client.info(PeerAddr{ip, port, "", pinnedKey}, info);
    if (result.status == 401 && !pwd.empty()) {
        result = client.info(PeerAddr{ip, port, pwd, pinnedKey}, info);
    }
    client.setKeepConnection(true);
    if (result.status != 200 || info.uid != uid) {
        return false;
    }
    answered = info;
    presentedKey = result.peerKey;
    return true;
}

}  // namespace

bool resolvePeer(MarlquinHttpClient& client, const TransferTask& task, const std::string& pinnedKey,
                 const PeerCandidatesFn& candidates, MarlquinUdpServer::ServerItem& item,
                 std::string& presentedKey) {
    ServerInfo answered;
    if (isDevice(client, task.ip, task.port, task.pwd, task.remote_uid, pinnedKey, answered,
                 presentedKey)) {
        item = MarlquinUdpServer::ServerItem(task.ip, task.port, answered);
        return true;
    }
    if (!candidates) {
        return false;
    }
    for (const MarlquinUdpServer::ServerItem& candidate : candidates(task.remote_uid)) {
        if (client.isCancelled()) {
            return false;
        }
        if (isDevice(client, candidate.ip, candidate.port, candidate.server.pwd, task.remote_uid,
                     pinnedKey, answered, presentedKey)) {
            item = candidate;
            return true;
        }
    }
    return false;
}
