#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An HTTPS server on 127.0.0.1 and a free port, for tests of the peer client.
// It uses the self-signed certificate and key under fixtures/tls (or, as
// another device, those under fixtures/tls-other). Routes
// are added before start(); the scripted ones (trickle, silent) end as soon
// as the server goes away, so the destructor never waits long for them.
//
//   TestHttpsServer server;
//   server.post("/file/read", [](const httplib::Request&, httplib::Response& res) {...});
//   ASSERT_TRUE(server.start());
//   ... client calls to 127.0.0.1:server.port() ...
class TestHttpsServer {
public:
    // What a route saw of one request, recorded when it arrived.
    struct SeenRequest {
        std::string method;
        std::string path;
        std::string body;
        httplib::Headers headers;  // names compared without regard to case
        int remotePort = 0;        // one connection per remote port

        // The first value of a header, "" when it is absent.
        std::string header(const std::string& name) const {
            const auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        }
    };

    // The certificate and key a server presents: the shared pair, or a
    // second one for a device that must look like another.
    enum class Identity { Shared, Other };

    explicit TestHttpsServer(Identity identity = Identity::Shared);
    // Ends held and trickling answers, stops listening and joins the server thread.
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    static std::string certPath(Identity identity = Identity::Shared);
    static std::string keyPath(Identity identity = Identity::Shared);

    // Routes that record every request before `handler` runs.
    void get(const std::string& pattern, httplib::Server::Handler handler);
    void post(const std::string& pattern, httplib::Server::Handler handler);
    // GET and POST: answers 200 and then one byte "x" per `interval`, `bytes`
    // in all, chunked.
    void trickle(const std::string& pattern, std::size_t bytes, std::chrono::milliseconds interval);
    // GET and POST: takes the request and sends nothing until releaseHeld()
    // or the end of the server; then answers 200 with an empty body.
    void silent(const std::string& pattern);
    void releaseHeld();

    // Closes each kept-alive connection once it idled for a second, without
    // saying so in the answer, like a peer whose idle time for connections
    // runs out. Not at once: the same wait is given to a new connection's
    // first request, which a loaded machine may send only some time after
    // the handshake. Call before start().
    void closeIdleConnectionsSoon() { m_server.set_keep_alive_timeout(1); }
    // False when fewer than `count` connections were closed within `timeout`.
    bool waitForClosedConnections(
        std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // Binds 127.0.0.1 on a free port and returns once the server accepts.
    // False when it could not bind or did not come up.
    bool start();
    int port() const { return m_port; }

    std::vector<SeenRequest> requests() const;
    // The requests to `path`, in arrival order.
    std::vector<SeenRequest> requestsTo(const std::string& path) const;
    // False when fewer than `count` requests arrived within `timeout`.
    bool waitForRequests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // For handlers that idle: waits `duration` or until the server ends;
    // false when it ended.
    bool idle(std::chrono::milliseconds duration);

    httplib::Server& server() { return m_server; }

private:
    void record(const httplib::Request& req);
    void connectionClosed();
    httplib::Server::Handler recording(httplib::Server::Handler handler);

    httplib::SSLServer m_server;
    std::thread m_thread;
    int m_port = -1;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::vector<SeenRequest> m_requests;
    std::size_t m_closedConnections = 0;
    bool m_released = false;
    bool m_ending = false;
};
