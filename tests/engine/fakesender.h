#pragma once

#include "core/records/transferfile.h"
#include "core/server/peerbodies.h"
#include "tests/support/gate.h"
#include "tests/support/testhttpsserver.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The sending device of the receive tests: a TestHttpsServer on 127.0.0.1
// that answers GET "/" with its own record and "/file/read" through the real
// readSentFile over the send store of the test's data directory, so the bytes
// are the bytes of real files. Faults are scripted per read, and every
// request is recorded.
class FakeSender {
public:
    using Read = peerbodies::FileRead;
    // Answers a read itself when it returns true; otherwise the read is
    // served normally. Runs on the server's workers.
    using ReadFault = std::function<bool(const Read&, httplib::Response&)>;

    // `uid` is the id GET "/" answers; `pwd` is required on every route when
    // set; `identity` is the certificate it presents.
    explicit FakeSender(std::string uid, std::string pwd = "",
                        TestHttpsServer::Identity identity = TestHttpsServer::Identity::Shared);

    // The largest chunk one answer carries; the real server's 10 MiB by default.
    void setChunkSize(int32_t bytes) { m_chunkSize.store(bytes); }
    void setReadFault(ReadFault fault);
    // Holds every GET "/" while `hold` returns true (polled), or until the server ends.
    void holdInfoWhile(std::function<bool()> hold);
    // The same for every POST "/task/recv/progress" (recorded when it arrives).
    void holdReportsWhile(std::function<bool()> hold);
    // Takes the next `count` GET "/" and never answers them (until the
    // server ends): a sender that is silent at first.
    void ignoreInfos(int count);

    // Answers with a body of `declaredLength` bytes of which only `head` is
    // sent; then holds the answer until `release` opens or the server ends,
    // and breaks the connection. `reached` opens once `head` went out.
    void sendPartlyAndHold(httplib::Response& res, std::string head, size_t declaredLength,
                           std::shared_ptr<Gate> reached, std::shared_ptr<Gate> release);
    // The same, but once `release` opens the rest follows and the answer
    // ends well.
    void sendInTwoParts(httplib::Response& res, std::string head, std::string rest,
                        std::shared_ptr<Gate> reached, std::shared_ptr<Gate> release);

    bool start() { return m_server.start(); }
    int port() const { return m_server.port(); }
    const std::string& uid() const { return m_uid; }
    const std::string& pwd() const { return m_pwd; }
    TestHttpsServer& server() { return m_server; }

    // Every "/file/read" so far, in arrival order.
    std::vector<Read> reads() const;
    // The statuses reported for a file with "/task/recv/progress", in order.
    std::vector<TransferFileStatus> reportsOf(const std::string& fid) const;

private:
    bool passwordOk(const httplib::Request& req, httplib::Response& res) const;
    void waitWhileHeld(std::function<bool()> FakeSender::*hook);
    void serveRead(const httplib::Request& req, httplib::Response& res);
    // Sends `head`, then waits until `release` opens (true) or the server
    // ends (false).
    bool sendHeadAndWait(httplib::DataSink& sink, const std::string& head, Gate& reached,
                         const Gate& release);

    std::string m_uid;
    std::string m_pwd;
    std::atomic<int32_t> m_chunkSize{10 * 1024 * 1024};
    mutable std::mutex m_mutex;  // guards the three hooks and m_infosToIgnore
    ReadFault m_readFault;
    std::function<bool()> m_holdInfo;
    std::function<bool()> m_holdReports;
    int m_infosToIgnore = 0;
    TestHttpsServer m_server;
};

// A small chunk size, so that tests of several chunks stay quick.
inline constexpr int32_t kSmallChunk = 64 * 1024;
