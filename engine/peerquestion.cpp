/*
 * Asks the device at most twice: first without the password, then with it, but only after a 401.
 * It is the sender only on a 200 whose uid matches.
 */
#include "engine/peerquestion.h"

PeerAnswer askWhoItIs(MarlquinHttpClient& client, const PeerAddr& peer, const std::string& uid,
                      ServerInfo& answered, std::string& presentedKey) {
    if (peer.ip.empty() || uid.empty()) {
        return PeerAnswer::NotSender;
    }
    ServerInfo info;
    HttpResult result = client.info(PeerAddr{peer.ip, peer.port, "", peer.keyPin}, info);
    if (result.status == 401 && !peer.pwd.empty()) {
        result = client.info(peer, info);
    }
    // Checked before the status, on whichever of the two requests answered last.
    if (result.otherKey) {
        return PeerAnswer::OtherKey;
    }
    if (result.status != 200 || info.uid != uid) {
        return PeerAnswer::NotSender;
    }
    answered = info;
    presentedKey = result.peerKey;
    return PeerAnswer::Sender;
}
