#include "core/client/marlquinhttpclient.h"

#include "core/json/jsonvalue.h"
#include "core/server/peerlimits.h"
#include "core/util/stringutil.h"

#include <algorithm>

namespace {

// The body of the routes that name only a task.
std::string taskIdBody(const std::string& tid) {
    JsonValue body = JsonValue::newObject();
    body.setString("tid", tid);
    return body.toJsonString();
}

std::string readFileBody(const std::string& tid, const std::string& fid, const std::string& subpath,
                         int64_t offset) {
    JsonValue body = JsonValue::newObject();
    body.setString("tid", tid);
    body.setString("fid", fid);
    body.setString("subpath", subpath);
    body.setInt64("offset", offset);
    return body.toJsonString();
}

}  // namespace

HttpResult MarlquinHttpClient::request(Method method, const PeerAddr& peer, const std::string& path,
                                       const std::string& body) {
    return run(method, peer, path, body, nullptr);
}

HttpResult MarlquinHttpClient::run(Method method, const PeerAddr& peer, const std::string& path,
                                   const std::string& body, const BodyWriter* sink,
                                   size_t maxAnswerBytes) {
    // Sent also when empty; the server reads a missing or empty header alike.
    std::vector<std::string> headerLines{"X-PWD: " + peer.pwd};
    const std::string url =
        stringFormat("%s://%s:%d%s", "https", peer.ip.c_str(), peer.port, path.c_str());
    setPinnedPublicKey(peer.keyPin);
    // A handle that cannot be made shows up as a failed transfer below.
    if (setPost(url, body, headerLines) && handle() != nullptr) {
        // The handle keeps its method across requests, so it is set every time.
        if (method == Method::Post) {
            curl_easy_setopt(handle(), CURLOPT_POST, 1L);
        } else {
            curl_easy_setopt(handle(), CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(handle(), CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    }
    // Preparing cleared the abort flag; a cancel that came before (or while)
    // preparing must still end the job's remaining requests, so it is checked
    // only now. A cancel from here on reaches the transfer through the flag.
    if (isCancelled()) {
        return HttpResult{
            -1, std::string("CURL: ") + curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK), {}};
    }
    HttpResult result;
    bool tooLarge = false;
    // No answer is kept past the client's own limit either.
    const size_t limit = std::min(maxAnswerBytes, m_maxAnswerBytes);
    const auto keep = [&result, &tooLarge, limit](std::string_view block) {
        if (block.size() > limit - result.data.size()) {
            tooLarge = true;
            return false;
        }
        result.data.append(block);
        return true;
    };
    // The status line has been read by the time the first body block
    // arrives, so each block can be routed by it.
    const bool ok = perform([this, sink, &keep](std::string_view block) {
        if (sink != nullptr) {
            long code = 0;
            curl_easy_getinfo(handle(), CURLINFO_RESPONSE_CODE, &code);
            if (code == 200) {
                return (*sink)(block);
            }
        }
        return keep(block);
    });
    result.status = ok ? status() : -1;
    result.headers = responseHeaders();
    result.peerKey = peerPublicKey();
    result.otherKey = peerKeyRefused();
    if (tooLarge) {
        result.data = stringFormat("CURL: the answer is larger than %zu bytes.", limit);
    } else if (result.status == -1) {
        result.data = error();
    }
    return result;
}

HttpResult MarlquinHttpClient::info(const PeerAddr& peer, ServerInfo& server) {
    HttpResult result = run(Method::Get, peer, "/", "", nullptr, kMaxRecordAnswerBytes);
    if (result.status != 200) {
        return result;
    }
    ServerInfo answered = ServerInfo::fromJson(JsonValue::parse(result.data));
    std::string refused = answered.limitError();
    if (!refused.empty()) {
        result.status = -1;
        result.data = std::move(refused);
        return result;
    }
    server = std::move(answered);
    return result;
}

HttpResult MarlquinHttpClient::sendTask(const PeerAddr& peer, const TransferTask& task,
                                        const std::vector<TransferFile>& files) {
    const std::string body = task.remoteView().toJson(files).toJsonString();
    const long limit = totalTimeLimit();
    if (limit > 0) {
        setTotalTimeLimit(limit + peerlimits::largeBodyAllowance(body.size()).count());
    }
    HttpResult result = request(Method::Post, peer, "/task/recv", body);
    setTotalTimeLimit(limit);
    return result;
}

HttpResult MarlquinHttpClient::sendTaskRecvNotif(const PeerAddr& peer, const std::string& tid,
                                                 bool accept) {
    JsonValue body = JsonValue::newObject();
    body.setString("tid", tid);
    body.setBool("accept", accept);
    return request(Method::Post, peer, "/task/recv/notif", body.toJsonString());
}

HttpResult MarlquinHttpClient::readFile(const PeerAddr& peer, const std::string& tid,
                                        const std::string& fid, const std::string& subpath,
                                        int64_t offset) {
    return sendRead(peer, tid, fid, subpath, offset, nullptr);
}

HttpResult MarlquinHttpClient::readFileTo(const PeerAddr& peer, const std::string& tid,
                                          const std::string& fid, const std::string& subpath,
                                          int64_t offset, const BodyWriter& sink) {
    return sendRead(peer, tid, fid, subpath, offset, &sink);
}

HttpResult MarlquinHttpClient::sendRead(const PeerAddr& peer, const std::string& tid,
                                        const std::string& fid, const std::string& subpath,
                                        int64_t offset, const BodyWriter* sink) {
    const std::string body = readFileBody(tid, fid, subpath, offset);
    HttpResult result = run(Method::Post, peer, "/file/read", body, sink);
    if (result.status != -1 || !failedUnansweredOnReusedConnection() || isCancelled()) {
        return result;
    }
    // A peer closes connections that idle, and one it closed just as the
    // request went out fails it unanswered. libcurl sends such a request
    // again by itself only a few times in the life of a handle, which a
    // pool's client outlives. A read names its offset, so asking again is
    // safe; once, on a connection of its own.
    setFreshConnection(true);
    result = run(Method::Post, peer, "/file/read", body, sink);
    setFreshConnection(false);
    return result;
}

HttpResult MarlquinHttpClient::sendStatus(const PeerAddr& peer, const std::string& tid,
                                          const std::string& fid,
                                          const TransferFileStatus& status) {
    JsonValue body = JsonValue::newObject();
    body.setString("tid", tid);
    body.setString("fid", fid);
    body.setInt("status", status.status);
    body.setBool("remote", status.remote);
    body.setInt64("offset", status.offset);
    body.setString("err", status.error);
    body.setString("desc", status.desc);
    return request(Method::Post, peer, "/task/recv/progress", body.toJsonString());
}

HttpResult MarlquinHttpClient::sendStartTask(const PeerAddr& peer, const std::string& tid) {
    return request(Method::Post, peer, "/task/recv/start", taskIdBody(tid));
}

HttpResult MarlquinHttpClient::sendStopTask(const PeerAddr& peer, const std::string& tid) {
    return request(Method::Post, peer, "/task/recv/stop", taskIdBody(tid));
}

HttpResult MarlquinHttpClient::shareFiles(const PeerAddr& peer) {
    return request(Method::Post, peer, "/share/files", "{}");
}

HttpResult MarlquinHttpClient::sendShareReq(const PeerAddr& peer,
                                            const std::vector<std::string>& fids) {
    JsonValue ids = JsonValue::newArray();
    for (const std::string& fid : fids) {
        ids.append(JsonValue::fromString(fid));
    }
    JsonValue body = JsonValue::newObject();
    body.set("server", ServerInfo::me().toJson(ServerInfo::Pwd::Hidden));
    body.set("fids", ids);
    return request(Method::Post, peer, "/share/req", body.toJsonString());
}
