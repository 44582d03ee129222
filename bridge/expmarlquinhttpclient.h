#pragma once

#include "bridge/expmarlquinhttpclientresult.h"
#include "bridge/expserverinfo.h"
#include "bridge/exptransferfilelist.h"
#include "bridge/exptransferfilestatus.h"
#include "bridge/exptransfertask.h"
#include "core/client/marlquinhttpclient.h"

#include <cstdint>
#include <string>
#include <vector>

// The interface's client of the peer API: one method per route it calls.
// Every call runs to its end on the calling thread and never throws; a
// transport failure is a result with status -1 and the client's text.
//
// One client serves one call at a time; the interface makes one per piece
// of work. It is not shared with the engine.
//
// Every call ends within a total time limit, connection included, however
// slowly the peer answers: the interface waits for each answer (its loading
// overlay, the next request of the same page), so a silent or trickling
// peer must not hold it for long. A call past the limit is a transport
// failure ("CURL: " and libcurl's text on the timeout).
class ExpMarlquinHttpClient {
public:
    // The limit on each call, as on the engine's own control requests.
    static constexpr int32_t kRequestTimeLimitMs = 15000;

    explicit ExpMarlquinHttpClient(int32_t timeLimitMs = kRequestTimeLimitMs);
    ~ExpMarlquinHttpClient();
    ExpMarlquinHttpClient(const ExpMarlquinHttpClient&) = delete;
    ExpMarlquinHttpClient& operator=(const ExpMarlquinHttpClient&) = delete;

    // For the end of the process: aborts the call of every client (within
    // about a second) and makes every later call of any client, new ones
    // included, fail at once (status -1), so that no interface request
    // outlives the application. Any thread.
    static void cancelAll();

    MarlquinHttpClient& p() { return m_p; }

    // GET "/": on 200 the peer's record replaces `outServer`'s record.
    ExpMarlquinHttpClientResult infoFromIp(const std::string& ip, int32_t port,
                                           const std::string& pwd, ExpServerInfo& outServer);
    // POST "/task/recv": offers the task (as the peer must store it) with its
    // files. A large offer may take longer than the limit, by what the peer
    // may take to read it over a slow link (MarlquinHttpClient::sendTask).
    ExpMarlquinHttpClientResult sendTaskToIp(const std::string& ip, int32_t port,
                                             const std::string& pwd, const ExpTransferTask& task,
                                             const ExpTransferFileList& files);
    // POST "/task/recv/notif": answers an offered task.
    ExpMarlquinHttpClientResult sendTaskRecvNotifToIp(const std::string& ip, int32_t port,
                                                      const std::string& pwd,
                                                      const std::string& tid, bool accept);
    // POST "/file/read": one chunk from `offset`, or a folder listing.
    ExpMarlquinHttpClientResult readFileFromIp(const std::string& ip, int32_t port,
                                               const std::string& pwd, const std::string& tid,
                                               const std::string& fid, const std::string& subPath,
                                               int64_t offset);
    // POST "/task/recv/progress".
    ExpMarlquinHttpClientResult sendStatusToIp(const std::string& ip, int32_t port,
                                               const std::string& pwd, const std::string& tid,
                                               const std::string& fid,
                                               const ExpTransferFileStatus& status);
    // POST "/task/recv/start".
    ExpMarlquinHttpClientResult sendStartTaskToIp(const std::string& ip, int32_t port,
                                                  const std::string& pwd, const std::string& tid);
    // POST "/task/recv/stop".
    ExpMarlquinHttpClientResult sendStopTaskToIp(const std::string& ip, int32_t port,
                                                 const std::string& pwd, const std::string& tid);
    // POST "/share/files": on 200 the peer's shared files as a JSON array.
    ExpMarlquinHttpClientResult shareFilesFromIp(const std::string& ip, int32_t port,
                                                 const std::string& pwd);
    // POST "/share/req": asks for the shared files `ids`, in this order.
    ExpMarlquinHttpClientResult sendShareReqToIp(const std::string& ip, int32_t port,
                                                 const std::string& pwd,
                                                 const std::vector<std::string>& ids);

private:
    MarlquinHttpClient m_p;
};
