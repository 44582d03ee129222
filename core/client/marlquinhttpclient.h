#pragma once

#include "core/client/curlhelper2.h"
#include "core/records/serverinfo.h"
#include "core/records/transferfile.h"
#include "core/records/transfertask.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The target of a peer call; the password travels in the header "X-PWD".
struct PeerAddr {
    std::string ip;
    int32_t port = 0;
    std::string pwd;
    // The device's pinned key (publicKeyPin): the call, and so the password,
    // goes only to a device presenting it. Empty: to whichever answers.
    std::string keyPin{};
};

// The outcome of a peer call.
struct HttpResult {
    // The HTTP status, or -1 when the transfer failed (no connection, TLS
    // failure, lost connection, silent peer, abort).
    int32_t status = 0;
    // The body; after a failed transfer "CURL: " and libcurl's text instead.
    std::string data;
    // The answer's header lines by exact name.
    std::map<std::string, std::string> headers;
    // The pin of the key the answering device presented (publicKeyPin);
    // empty when no answer came.
    std::string peerKey{};
    // The device presented another key than the pinned one, so nothing was
    // sent to it (status -1).
    bool otherKey = false;
};

// The client of the HTTPS peer API. One thread at a time makes calls; the
// client pool may cancel from another thread. Calls never throw for network
// or HTTP failures, and are never repeated by the client, but for a read
// (see readFile).
class MarlquinHttpClient : public CURLHelper2 {
public:
    enum class Method { Get, Post };

    static constexpr long kConnectTimeoutSeconds = 5;
    // The most of an answer kept in memory: a chunk is at most 10 MiB and a
    // folder listing far less, so anything larger is a broken or hostile peer.
    static constexpr size_t kMaxAnswerBytes = size_t{32} << 20;
    // The most of an answer to GET "/" kept: a device's record within the
    // limits of ServerInfo takes about 2 KiB as JSON.
    static constexpr size_t kMaxRecordAnswerBytes = 4096;

    // One request to the peer; the route methods below are built on it.
    HttpResult request(Method method, const PeerAddr& peer, const std::string& path,
                       const std::string& body);

    // GET "/": on 200, `server` is replaced by the peer's answer; otherwise it
    // is left as it was (401 means a wrong password). The record is bounded
    // where it is read: an answer beyond kMaxRecordAnswerBytes, or a record
    // with a text beyond the limits of ServerInfo, is refused with status -1
    // and the reason.
    HttpResult info(const PeerAddr& peer, ServerInfo& server);
    // POST "/task/recv": the task as the peer must store it, with its files.
    // A large offer gets the time the peer may take to read it (its wait for
    // the place for large bodies, its body at the slowest pace taken) beyond
    // the total time limit, so a slow link does not make it give up on an
    // offer the peer would take.
    HttpResult sendTask(const PeerAddr& peer, const TransferTask& task,
                        const std::vector<TransferFile>& files);
    HttpResult sendTaskRecvNotif(const PeerAddr& peer, const std::string& tid, bool accept);
    // POST "/file/read": one chunk from `offset` (or a folder listing); the
    // last chunk carries the header "X-EOF". A read that failed unanswered on
    // a connection kept open from an earlier request (the peer closed it as
    // the request went out) is sent once more, on a new connection; the
    // result is that of the second.
    HttpResult readFile(const PeerAddr& peer, const std::string& tid, const std::string& fid,
                        const std::string& subpath, int64_t offset);
    // readFile that hands the body of a 200 answer to `sink` block by block
    // as it arrives, so a chunk never has to fit in memory; `data` then stays
    // empty. Any other answer's body is collected into `data` as usual. A
    // sink that returns false fails the transfer (status -1).
    HttpResult readFileTo(const PeerAddr& peer, const std::string& tid, const std::string& fid,
                          const std::string& subpath, int64_t offset, const BodyWriter& sink);
    // POST "/task/recv/progress" with the status unchanged.
    HttpResult sendStatus(const PeerAddr& peer, const std::string& tid, const std::string& fid,
                          const TransferFileStatus& status);
    HttpResult sendStartTask(const PeerAddr& peer, const std::string& tid);
    HttpResult sendStopTask(const PeerAddr& peer, const std::string& tid);
    // POST "/share/files": the peer's shared files as a JSON array.
    HttpResult shareFiles(const PeerAddr& peer);
    // POST "/share/req": this device (password hidden) asks for the shared files `fids`.
    HttpResult sendShareReq(const PeerAddr& peer, const std::vector<std::string>& fids);

    // Set by the client pool when the job using this client lost its owner or
    // the pool stops: aborts the transfer in progress and makes every later
    // request fail at once (status -1) until the next job clears it. Jobs that
    // make several requests may also read isCancelled between them.
    void cancel() {
        m_cancelled.store(true);
        requestAbort();
    }
    bool isCancelled() const { return m_cancelled.load(); }
    // Clears what a cancel set, for a new job on this client.
    void clearCancel() {
        m_cancelled.store(false);
        clearAbort();
    }

    // Tests lower it below kMaxAnswerBytes, so an answer past it costs little
    // to send; every other client keeps that.
    void setMaxAnswerBytes(size_t bytes) { m_maxAnswerBytes = bytes; }

private:
    // Both reads: `sink` may be none.
    HttpResult sendRead(const PeerAddr& peer, const std::string& tid, const std::string& fid,
                        const std::string& subpath, int64_t offset, const BodyWriter* sink);
    // request(), with the body of a 200 answer going to `sink` when one is given.
    // Answers beyond `maxAnswerBytes` fail.
    HttpResult run(Method method, const PeerAddr& peer, const std::string& path,
                   const std::string& body, const BodyWriter* sink,
                   size_t maxAnswerBytes = kMaxAnswerBytes);

    std::atomic<bool> m_cancelled{false};
    size_t m_maxAnswerBytes = kMaxAnswerBytes;
};
