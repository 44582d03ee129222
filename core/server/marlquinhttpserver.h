#pragma once

#include "core/records/serverinfo.h"
#include "core/records/sharefile.h"
#include "core/records/transferfile.h"
#include "core/records/transfertask.h"
#include "core/server/filechunk.h"
#include "core/server/passwordthrottle.h"
#include "core/server/peerlimits.h"
#include "core/server/sharerequesttasks.h"
#include "core/server/tlsidentity.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class PeerTlsServer;
struct PeerRequest;
struct PeerResponse;
struct PeerRoute;

// The HTTPS server of the peer API on this device's port. It checks the
// connection password, looks requests up in the local stores and hands the
// real work of each route to one of ten callbacks that the facade installs.
//
//   MarlquinHttpServer server;          // nothing listens yet
//   server.onReadFile = ...;            // all ten slots, before start()
//   server.start();                     // returns at once; failures go to onHttpFailed
//   ...
//   server.stop();                      // closes the port and joins the server thread
//
// Threads: start and stop run on the caller's thread and must not be called
// from a callback. onHttpFailed runs on the server thread; every other
// callback runs on the thread of the connection it answers, several at once.
// The slots are read without a lock: assign them only while not listening.
class MarlquinHttpServer {
public:
    // The largest chunk one "/file/read" answer carries; each worker owns a
    // buffer of this size.
    static constexpr int32_t kChunkSize = 10 * 1024 * 1024;

    struct OnReadFileResult {
        // The record is a folder: `text` is its listing and the whole answer.
        bool isDirectory = false;
        // The read failed: `text` is the message; wins over every other field.
        bool error = false;
        // The chunk in the buffer ends the file.
        bool eof = false;
        // Bytes placed at the start of the buffer, or the length of `chunk`.
        int32_t size = 0;
        std::string text;
        // Instead of bytes in the buffer: the open file they are read from
        // while the answer is written.
        std::shared_ptr<const FileChunk> chunk;
    };

    struct OnRecvTaskResult {
        // The offer was not kept: `text` says why, and the sender is
        // answered with it.
        bool error = false;
        std::string text;
    };

    struct OnReadThumbResult {
        // No thumbnail: `data` is the message.
        bool error = false;
        std::string contentType;
        std::string data;
    };

    using OnReadFileFn = std::function<OnReadFileResult(
        const std::string& tid, const TransferFile& file, const std::string& subpath,
        int64_t offset, char* buffer, int32_t size)>;
    using OnReadThumbFn =
        std::function<OnReadThumbResult(const std::string& thumb, const std::string& mime)>;
    using OnHttpFailedFn = std::function<void(const std::string& message)>;
    using OnRecvTaskFn = std::function<OnRecvTaskResult(const TransferTask& task,
                                                        const std::vector<TransferFile>& files)>;
    using OnRecvProgressFn = std::function<void(const std::string& tid, const std::string& fid,
                                                const TransferFileStatus& status)>;
    using OnRecvNotifFn = std::function<void(const TransferTask& task, bool accepted)>;
    using OnTaskNoticeFn = std::function<void(const std::string& tid)>;
    using OnShareReqFn = std::function<void(const std::string& tid, const ShareFile& share,
                                            std::vector<TransferFile>& files)>;
    using OnShareTaskCreatedFn =
        std::function<void(const std::string& ip, const ServerInfo& requester)>;

    struct Config {
        // The local address to listen on; every local IPv4 address by default.
        std::string bindAddress = "0.0.0.0";
        // Unset: the own record's port, read at every start, so a changed port
        // applies at the next start. 0: a free port the system picks (tests).
        std::optional<int32_t> port;
        // Empty: the device's own identity in the data directory, read (or
        // made on first use) at every start.
        TlsIdentity identity;
        // How long stop() lets answers under way finish before it closes
        // their connections.
        std::chrono::milliseconds stopGrace{1000};
        // Deadlines and connection limits against peers that hold on.
        peerlimits::ServerLimits limits{};
        // How wrong passwords slow their address down ...
        peerlimits::PasswordLockout passwordLockout{};
        // ... by this time; tests move it by hand.
        std::function<PasswordThrottle::Clock::time_point()> passwordClock =
            PasswordThrottle::Clock::now;
        // How many tasks share requests may leave unbegun.
        peerlimits::ShareRequestLimits shareRequests{};
    };

    // The ten callback slots, in the order the facade assigns them. An empty
    // slot that a route needs makes that route answer 500.
    OnReadFileFn onReadFile;
    OnReadThumbFn onReadThumb;
    OnHttpFailedFn onHttpFailed;
    OnRecvTaskFn onRecvTask;
    OnRecvProgressFn onRecvProgress;
    OnRecvNotifFn onRecvNotif;
    OnTaskNoticeFn onStartTask;
    OnTaskNoticeFn onStopTask;
    OnShareReqFn onShareReq;
    OnShareTaskCreatedFn onShareTaskCreated;

    MarlquinHttpServer();
    explicit MarlquinHttpServer(Config config);
    ~MarlquinHttpServer();
    MarlquinHttpServer(const MarlquinHttpServer&) = delete;
    MarlquinHttpServer& operator=(const MarlquinHttpServer&) = delete;

    // Stops a running server, then listens on a thread of its own. Returns at
    // once; a failure to listen is reported to onHttpFailed as
    // "Server start failed, return <errno>".
    void start();
    // Closes the listening socket (also when the thread has not reached it
    // yet) and ends every request still arriving; answers under way get
    // `stopGrace` to finish before their connections are closed too. Then
    // waits for the callbacks in hand and joins the thread, so it returns
    // soon whatever peers do. Safe when nothing runs.
    void stop();

    // True once the port is bound and connections are accepted; false when
    // listening failed, the server was stopped, or `timeout` passed first.
    bool waitUntilListening(std::chrono::milliseconds timeout) const;
    // The port listened on, 0 when not listening.
    int32_t listeningPort() const;

    // The connection password check of every route except the thumbnails.
    // False means `res` holds the answer (401, or 429 while the address is
    // refused for its wrong passwords, or every address not trusted is for
    // the wrong passwords of all) and the route must end.
    bool checkPassword(const PeerRequest& req, PeerResponse& res) const;
    // Answers one request of `route`: the password check when the route
    // needs it, 413 "Request too large." for a body of more JSON tokens than
    // the route takes, then the route itself (one large request at a time).
    // The network layer calls this on its connections' threads; it needs no
    // connection, so it can also be driven directly.
    void handle(const PeerRoute& route, const PeerRequest& req, PeerResponse& res) const;

    // The tasks share requests made that their requesters have not begun;
    // the routes count them and tell when one is begun.
    ShareRequestTasks& shareRequestTasks() const { return m_shareRequestTasks; }

private:
    enum class ListenState { Idle, Starting, Listening, Ended };

    void serverThreadMain();
    // Binds the port; 0 on success (or when stop came first), else the error number.
    int bindListener();
    void reportStartFailure(int error) const;
    void setState(ListenState state, int32_t port);

    const Config m_config;
    // Wrong passwords by address and in all; the check is const to the routes.
    mutable PasswordThrottle m_passwordThrottle;
    mutable ShareRequestTasks m_shareRequestTasks;
    // Held while a request with a large body is handled.
    mutable std::mutex m_largeRequestMutex;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_stateChanged;
    ListenState m_state = ListenState::Idle;
    int32_t m_listeningPort = 0;
    // Set by stop(): a thread that has not bound yet must not bind at all.
    bool m_stopRequested = false;
    // Created and bound on the server thread; released by stop() after the join.
    std::unique_ptr<PeerTlsServer> m_listener;
    std::shared_ptr<std::thread> m_serverThread;
};
