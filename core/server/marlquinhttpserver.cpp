#include "core/server/marlquinhttpserver.h"

#include "core/records/appdatadir.h"
#include "core/server/peerbodies.h"
#include "core/server/peerexchange.h"
#include "core/server/peerroutes.h"
#include "core/server/peertlsserver.h"
#include "core/util/digest.h"
#include "core/util/stringutil.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <iostream>

namespace {

// Digest against digest in constant time: the time taken must not tell a
// guesser how much of the password was right.
bool passwordMatches(const std::string& own, const std::string& presented) {
    const std::string ownDigest = sha1Digest(own);
    const std::string presentedDigest = sha1Digest(presented);
    return !ownDigest.empty() && ownDigest.size() == presentedDigest.size() &&
           CRYPTO_memcmp(ownDigest.data(), presentedDigest.data(), ownDigest.size()) == 0;
}

}  // namespace

MarlquinHttpServer::MarlquinHttpServer() : MarlquinHttpServer(Config{}) {}

MarlquinHttpServer::MarlquinHttpServer(Config config)
    : m_config(std::move(config)),
      m_passwordThrottle(m_config.passwordLockout),
      m_shareRequestTasks(m_config.shareRequests) {}

MarlquinHttpServer::~MarlquinHttpServer() {
    stop();
}

void MarlquinHttpServer::start() {
    stop();
    std::lock_guard lock(m_mutex);
    m_stopRequested = false;
    m_state = ListenState::Starting;
    m_serverThread = std::make_shared<std::thread>(&MarlquinHttpServer::serverThreadMain, this);
}

void MarlquinHttpServer::stop() {
    std::shared_ptr<std::thread> thread;
    {
        std::unique_lock lock(m_mutex);
        m_stopRequested = true;
        if (m_listener) {
            m_listener->stopServing();
        }
        thread = std::move(m_serverThread);
        // Answers under way get a moment to reach their peers; a peer that
        // takes longer to read its answer must not hold the stop.
        const bool ended = !thread || m_stateChanged.wait_for(lock, m_config.stopGrace, [this] {
            return m_state == ListenState::Ended;
        });
        if (!ended && m_listener) {
            m_listener->cutConnections();
        }
    }
    if (thread && thread->joinable()) {
        thread->join();
    }
    std::lock_guard lock(m_mutex);
    m_listener.reset();
    m_state = ListenState::Idle;
    m_listeningPort = 0;
    m_stateChanged.notify_all();
}

bool MarlquinHttpServer::waitUntilListening(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    m_stateChanged.wait_for(lock, timeout, [this] { return m_state != ListenState::Starting; });
    return m_state == ListenState::Listening;
}

int32_t MarlquinHttpServer::listeningPort() const {
    std::lock_guard lock(m_mutex);
    return m_listeningPort;
}

void MarlquinHttpServer::setState(ListenState state, int32_t port) {
    {
        std::lock_guard lock(m_mutex);
        m_state = state;
        m_listeningPort = port;
    }
    m_stateChanged.notify_all();
}

void MarlquinHttpServer::serverThreadMain() {
    int failure = 0;
    try {
        failure = bindListener();
        PeerTlsServer* listener = nullptr;
        {
            std::lock_guard lock(m_mutex);
            listener = m_listener.get();
        }
        // Only stop() releases the listener, and only after this thread ended.
        if (failure == 0 && listener != nullptr) {
            failure = listener->serve();
        }
    } catch (const std::exception& e) {
        std::cerr << "Task execution failed: " << e.what() << std::endl;
        failure = EIO;
    }
    setState(ListenState::Ended, 0);
    if (failure != 0) {
        reportStartFailure(failure);
    }
}

int MarlquinHttpServer::bindListener() {
    const int32_t port = m_config.port ? *m_config.port : ServerInfo::me().port;
    // Read outside the lock: making a new identity takes a while, and stop()
    // must not wait for it to take the lock.
    const TlsIdentity identity =
        m_config.identity.empty() ? TlsIdentity::loadOrCreate(appDataDir()) : m_config.identity;
    auto server = std::make_unique<PeerTlsServer>(identity, *this, m_config.limits);

    std::lock_guard lock(m_mutex);
    if (m_stopRequested) {
        return 0;
    }
    if (!server->isValid()) {
        // No certificate or key: nothing could ever be served.
        return ENOKEY;
    }
    const int bound = server->bindTo(m_config.bindAddress, port);
    if (bound <= 0) {
        return errno != 0 ? errno : EADDRNOTAVAIL;
    }
    m_listener = std::move(server);
    m_state = ListenState::Listening;
    m_listeningPort = bound;
    m_stateChanged.notify_all();
    return 0;
}

void MarlquinHttpServer::reportStartFailure(int error) const {
    if (!onHttpFailed) {
        return;
    }
    try {
        onHttpFailed(stringFormat("Server start failed, return %d", error));
    } catch (const std::exception& e) {
        std::cerr << "Callback execution failed: " << e.what() << std::endl;
    }
}

bool MarlquinHttpServer::checkPassword(const PeerRequest& req, PeerResponse& res) const {
    const std::optional<ServerInfo> me = ServerInfo::meIfReadable();
    if (!me) {
        // Without the own record there is no password to compare: refuse
        // rather than let every request through.
        res.fail(503, "Device record unavailable.");
        return false;
    }
    if (me->pwd.empty()) {
        return true;
    }
    // Refused before the password is looked at, so a guess made meanwhile
    // tells nothing, right or wrong.
    const PasswordThrottle::Verdict verdict =
        m_passwordThrottle.check(req.remoteAddr, m_config.passwordClock(), !req.pwd.empty(),
                                 [&] { return passwordMatches(me->pwd, req.pwd); });
    switch (verdict) {
        case PasswordThrottle::Verdict::Right:
            return true;
        case PasswordThrottle::Verdict::Refused:
            res.fail(429, "Too many wrong passwords. Try again later.");
            return false;
        case PasswordThrottle::Verdict::Wrong:
            break;
    }
    res.fail(401, "Invalid password.");
    return false;
}

void MarlquinHttpServer::handle(const PeerRoute& route, const PeerRequest& req,
                                PeerResponse& res) const {
    if (route.password == PeerRoute::Password::Checked && !checkPassword(req, res)) {
        return;
    }
    // Counted before anything is parsed: parsing costs memory by the token.
    const size_t limit = maxBodyTokens(route.body);
    const size_t tokens = peerbodies::countJsonTokens(req.body, limit);
    if (tokens > limit) {
        res.fail(413, kRequestTooLarge);
        return;
    }
    // Parsed, such a request may take tens of megabytes until it is
    // answered: one at a time.
    std::unique_lock oneAtATime(m_largeRequestMutex, std::defer_lock);
    if (tokens > peerlimits::kMaxSmallBodyTokens) {
        oneAtATime.lock();
    }
    route.handler(*this, req, res);
}
