#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/records/serverinfo.h"
#include "tests/support/gate.h"
#include "tests/support/testhttpsserver.h"

// Another device on 127.0.0.1 as the interface's models meet it: it answers
// GET "/" with its record, takes offered tasks (POST "/task/recv"), lists
// its shared files (POST "/share/files") and answers share requests (POST
// "/share/req"). Every route refuses a wrong password with 401, as a device
// with a password does. Answers can be changed while it runs; every request
// is recorded.
class FakePeer {
public:
    explicit FakePeer(std::string password = "");
    // Lets held answers go, so that the server can stop.
    ~FakePeer();

    // False when the server could not come up.
    bool start();
    int port() const { return m_server.port(); }

    // The record GET "/" answers with (its password hidden).
    ServerInfo record() const;
    // Answers to GET "/" wait from now on until releaseInfo() (for at most
    // kHoldLimit), as a device that is slow to answer does.
    void holdInfo() { m_holdInfo = true; }
    void releaseInfo() { m_infoGate.open(); }
    // The status POST "/task/recv" answers with (200 by default).
    void setTaskRecvStatus(int status) { m_taskRecvStatus = status; }
    // The body of a 200 answer to POST "/share/files" (default "[]").
    void setShareList(std::string json);
    // The answer to POST "/share/req". By default 200 with the task a
    // device makes for the request: sent from this peer (its record), one
    // file per requested id.
    void setShareReqAnswer(int status, std::string body);

    std::vector<TestHttpsServer::SeenRequest> requests() const { return m_server.requests(); }
    TestHttpsServer& server() { return m_server; }

private:
    bool refuse(const httplib::Request& req, httplib::Response& res) const;
    std::string madeShareTask(const std::string& requestBody) const;

    // How long a held answer waits at most, should a test never release it.
    static constexpr std::chrono::seconds kHoldLimit{30};

    const std::string m_password;
    std::atomic<bool> m_holdInfo{false};
    Gate m_infoGate;
    ServerInfo m_record;
    std::atomic<int> m_taskRecvStatus{200};
    mutable std::mutex m_mutex;
    std::string m_shareList = "[]";
    int m_shareReqStatus = 200;
    std::optional<std::string> m_shareReqBody;
    TestHttpsServer m_server;
};
