/*
 * Runs a cpp-httplib TLS server on a background thread for tests, records every request that
 * reaches a route, and counts finished connections through a replacement task queue. One mutex
 * guards the request records, the closed count and the released and ending flags, and one
 * condition variable wakes every kind of waiter on any change: request waiters, connection
 * waiters, held silent handlers and trickling handlers. Routes are registered before start(),
 * which binds first and then runs the accept loop on m_thread. The destructor sets m_ending before
 * stopping the server, so scripted handlers return instead of keeping the join waiting.
 */
#include "tests/support/testhttpsserver.h"

#if defined(__SANITIZE_THREAD__)
// The server library is not built for ThreadSanitizer, which cannot see the
// synchronisation inside it and reports races between its own workers when
// two connections are served at once. Only reports from inside it are left out.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libcpp-httplib.so\n";
}
#endif

namespace {

// The library's pool of connection workers, telling when each connection
// has been served and closed.
class ConnectionQueue : public httplib::TaskQueue {
public:
    explicit ConnectionQueue(std::function<void()> closed)
        : m_pool(CPPHTTPLIB_THREAD_POOL_COUNT), m_closed(std::move(closed)) {}

    // m_closed runs on the same worker right after serveAndClose returns, so each served
    // connection is counted once, when its work is over.
    void enqueue(std::function<void()> serveAndClose) override {
        m_pool.enqueue([this, serveAndClose = std::move(serveAndClose)] {
            serveAndClose();
            m_closed();
        });
    }
    void shutdown() override { m_pool.shutdown(); }

private:
    httplib::ThreadPool m_pool;
    std::function<void()> m_closed;
};

}  // namespace

TestHttpsServer::TestHttpsServer(Identity identity)
    : m_server(certPath(identity).c_str(), keyPath(identity).c_str()) {
    // Short, so an idle keep-alive connection left by a client does not hold
    // up the end of a test for long.
    m_server.set_keep_alive_timeout(2);
    // The library builds its connection queue through this factory; replacing it is what lets
    // connectionClosed() see the end of each connection.
    m_server.new_task_queue = [this] {
        return new ConnectionQueue([this] { connectionClosed(); });
    };
}

TestHttpsServer::~TestHttpsServer() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock before the notify, so a silent handler or idle() testing its
        // predicate cannot miss it and keep stop() or the join waiting.
        m_ending = true;
    }
    m_cv.notify_all();
    m_server.stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

namespace {

std::string fixtureDir(TestHttpsServer::Identity identity) {
    return identity == TestHttpsServer::Identity::Shared ? MARLQUIN_TEST_TLS_DIR
                                                         : MARLQUIN_TEST_OTHER_TLS_DIR;
}

}  // namespace

std::string TestHttpsServer::certPath(Identity identity) {
    return fixtureDir(identity) + "/cert.pem";
}

std::string TestHttpsServer::keyPath(Identity identity) {
    return fixtureDir(identity) + "/key.pem";
}

void TestHttpsServer::record(const httplib::Request& req) {
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(
            SeenRequest{req.method, req.path, req.body, req.headers, req.remote_port});
    }
    m_cv.notify_all();
}

void TestHttpsServer::connectionClosed() {
    {
        std::lock_guard lock(m_mutex);
        ++m_closedConnections;
    }
    m_cv.notify_all();
}

bool TestHttpsServer::waitForClosedConnections(std::size_t count,
                                               std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // The predicate is tested under the lock before any wait, so connections closed before this
    // call count too.
    return m_cv.wait_for(lock, timeout, [&] { return m_closedConnections >= count; });
}

httplib::Server::Handler TestHttpsServer::recording(httplib::Server::Handler handler) {
    return
        [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
            // Recorded before the handler runs, so a test waiting for a request sees it even while
            // a silent or trickling handler still holds back the answer.
            record(req);
            handler(req, res);
        };
}

void TestHttpsServer::get(const std::string& pattern, httplib::Server::Handler handler) {
    m_server.Get(pattern, recording(std::move(handler)));
}

void TestHttpsServer::post(const std::string& pattern, httplib::Server::Handler handler) {
    m_server.Post(pattern, recording(std::move(handler)));
}

void TestHttpsServer::trickle(const std::string& pattern, std::size_t bytes,
                              std::chrono::milliseconds interval) {
    auto handler = [this, bytes, interval](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "application/octet-stream",
            [this, bytes, interval](std::size_t offset, httplib::DataSink& sink) {
                // offset counts the bytes already written: with bytes 3, one "x" goes out at
                // offsets 0, 1 and 2, and the stream ends at offset 3.
                if (offset >= bytes) {
                    sink.done();
                    return true;
                }
                // Returning false once the server is ending gives up the response early, so the
                // destructor does not wait out the remaining intervals.
                if (!idle(interval)) {
                    return false;
                }
                return sink.write("x", 1);
            });
    };
    get(pattern, handler);
    post(pattern, handler);
}

void TestHttpsServer::silent(const std::string& pattern) {
    auto handler = [this](const httplib::Request&, httplib::Response&) {
        std::unique_lock lock(m_mutex);
        // Once m_released is set it stays set, so later requests to any silent route are answered
        // at once.
        m_cv.wait(lock, [this] { return m_released || m_ending; });
    };
    get(pattern, handler);
    post(pattern, handler);
}

void TestHttpsServer::releaseHeld() {
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_cv.notify_all();
}

bool TestHttpsServer::start() {
    if (!m_server.is_valid()) {
        return false;
    }
    // Bound here, before the thread runs: a stop() issued before the accept
    // loop started would be lost, and a listen on a fixed port could share
    // it with another process through SO_REUSEPORT.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    // A port of zero or less means nothing was bound.
    if (m_port <= 0) {
        return false;
    }
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polled every millisecond for up to 20 seconds; on a timeout the thread keeps running, and
    // the destructor stops and joins it.
    while (!m_server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<TestHttpsServer::SeenRequest> TestHttpsServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<TestHttpsServer::SeenRequest> TestHttpsServer::requestsTo(
    const std::string& path) const {
    std::vector<SeenRequest> matching;
    // requests() hands back a copy taken under the lock, so the loop can move entries out of it
    // without holding the mutex.
    for (SeenRequest& request : requests()) {
        if (request.path == path) {
            matching.push_back(std::move(request));
        }
    }
    return matching;
}

bool TestHttpsServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

bool TestHttpsServer::idle(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    // wait_for is true only when m_ending became true, so the negation is true when the whole
    // duration passed.
    return !m_cv.wait_for(lock, duration, [this] { return m_ending; });
}
