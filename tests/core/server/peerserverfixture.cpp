/*
 * Implements the PeerServerTest fixture. Each test gets a new MarlquinHttpServer on loopback at a
 * port the system picks, with the fixture TLS identity and the per-address password lockout
 * loosened. Every server callback appends a line to `calls`. Some also store their arguments under
 * m_recordMutex. SetUp builds the server before the client, and TearDown drops the client first.
 * The store helpers write sent tasks and shared items into the test's data directory.
 */
#include "tests/core/server/peerserverfixture.h"

#include "core/store/sharefilesdb.h"
#include "core/store/transfertaskdb.h"
#include "platform/uuid.h"
#include "tests/support/tempdir.h"

#include <chrono>

std::string headerOf(const HttpResult& result, const std::string& name) {
    const auto found = result.headers.find(name);
    // The marker "<absent>" tells a missing header from one sent with an empty value.
    return found == result.headers.end() ? "<absent>" : found->second;
}

TlsIdentity fixtureIdentity() {
    // The directory comes from a build-time macro, so every test reads the same certificate and
    // key files.
    const std::string dir = MARLQUIN_TEST_TLS_DIR;
    return TlsIdentity{readTextFile(dir + "/cert.pem"), readTextFile(dir + "/key.pem")};
}

void PeerServerTest::SetUp() {
    ServerInfo::me();  // the own record exists before any request reads it
    // An adjust that does nothing gives the default test server.
    useServerConfig([](MarlquinHttpServer::Config&) {});
    m_client = std::make_unique<MarlquinHttpClient>();
}

void PeerServerTest::useServerConfig(
    const std::function<void(MarlquinHttpServer::Config&)>& adjust) {
    MarlquinHttpServer::Config config;
    config.bindAddress = "127.0.0.1";
    // Port 0 makes the system pick a free port. peer() reads it back through listeningPort().
    config.port = 0;
    config.identity = fixtureIdentity();
    // Tables of wrong passwords from one address are no guessing here; the
    // tests of the lockout set their own.
    config.passwordLockout.freeWrongPasswords = 1000;
    // adjust runs after the defaults, so a test can override any of them, the lockout included.
    adjust(config);
    m_server = std::make_unique<MarlquinHttpServer>(config);

    MarlquinHttpServer& server = *m_server;
    server.onReadFile = [this](const std::string& tid, const TransferFile& file,
                               const std::string& subpath, int64_t offset, char*, int32_t) {
        calls.add("onReadFile " + tid + " " + file.uid + " " + subpath + " " +
                  std::to_string(offset));
        // A fixed answer carrying the message "no reader". The buffer and size parameters are
        // unnamed, so no file bytes are written.
        return MarlquinHttpServer::OnReadFileResult{false, true, false, 0, "no reader", nullptr};
    };
    server.onReadThumb = [this](const std::string& thumb, const std::string& mime) {
        calls.add("onReadThumb " + thumb + " " + mime);
        // The body "png of <thumb>" lets a test see which thumb was served.
        return MarlquinHttpServer::OnReadThumbResult{false, "image/png", "png of " + thumb};
    };
    server.onHttpFailed = [this](const std::string& message) {
        calls.add("onHttpFailed " + message);
    };
    server.onRecvTask = [this](const TransferTask& task, const std::vector<TransferFile>& files) {
        {
            // The task and its files are pushed under one lock, so m_offers and m_offerFiles stay
            // index-aligned.
            std::lock_guard lock(m_recordMutex);
            m_offers.push_back(task);
            m_offerFiles.push_back(files);
        }
        calls.add("onRecvTask " + task.uid);
        return MarlquinHttpServer::OnRecvTaskResult{};
    };
    server.onRecvProgress = [this](const std::string& tid, const std::string& fid,
                                   const TransferFileStatus& st) {
        calls.add("onRecvProgress " + tid + " " + fid + " " + std::to_string(st.status) + " " +
                  std::to_string(st.offset));
    };
    server.onRecvNotif = [this](const TransferTask& task, bool accepted) {
        {
            std::lock_guard lock(m_recordMutex);
            m_notifTasks.push_back(task);
        }
        calls.add("onRecvNotif " + task.uid + (accepted ? " accepted" : " refused"));
    };
    server.onStartTask = [this](const std::string& tid) { calls.add("onStartTask " + tid); };
    server.onStopTask = [this](const std::string& tid) { calls.add("onStopTask " + tid); };
    server.onShareReq = [this](const std::string& tid, const ShareFile& share,
                               std::vector<TransferFile>& files) {
        calls.add("onShareReq " + tid + " " + share.uid);
        // The file built for the request takes the share's uri, thumb, name and mime, with a fixed
        // size of 7. Its shareid links it back to the share.
        TransferFile file(tid, "", share.uri, share.thumb, share.name, share.mime, 7);
        file.shareid = share.uid;
        files.push_back(file);
    };
    server.onShareTaskCreated = [this](const std::string& ip, const ServerInfo& requester) {
        {
            std::lock_guard lock(m_recordMutex);
            m_shareRequesters.push_back(requester);
        }
        calls.add("onShareTaskCreated " + ip + " " + requester.uid);
    };
}

void PeerServerTest::TearDown() {
    // The client's idle connection would keep a server worker waiting.
    m_client.reset();
    m_server.reset();
    // ShareFilesDb is used through static calls, so the fixture closes it explicitly.
    ShareFilesDb::close();
}

void PeerServerTest::startServer() {
    m_server->start();
    // If the server is not listening within 20 seconds, the test fails here instead of hanging on
    // a request.
    ASSERT_TRUE(m_server->waitUntilListening(std::chrono::seconds(20)));
}

PeerAddr PeerServerTest::peer(const std::string& pwd) const {
    return PeerAddr{"127.0.0.1", m_server->listeningPort(), pwd};
}

void PeerServerTest::setOwnPassword(const std::string& pwd) {
    // Reads the own record, changes only the password and saves it back.
    ServerInfo me = ServerInfo::me();
    me.pwd = pwd;
    ASSERT_TRUE(ServerInfo::saveMe(me));
}

PeerServerTest::SentTask PeerServerTest::storeSentTask(const std::vector<std::string>& fileNames,
                                                       const std::string& shareid) {
    SentTask sent;
    // A fresh uuid keeps the tasks of one test apart in the store.
    sent.task = TransferTask("10.0.0.9", 20170, platform::newUuid(), "Peer", "win");
    sent.task.pwd = "peer secret";
    for (const std::string& name : fileNames) {
        TransferFile file(sent.task.uid, "", "file:///shared/" + name, "thumb:" + name, name,
                          "text/plain", 5);
        file.shareid = shareid;
        sent.files.push_back(file);
    }
    // The task and its files go into the send-direction store. A failure reports the store's last
    // error without stopping the test.
    TransferTaskDb store(TransferTaskDb::Direction::Send);
    EXPECT_TRUE(store.newTask(sent.task, sent.files)) << store.lastErr();
    return sent;
}

ShareFile PeerServerTest::storeShare(const std::string& name, bool isFolder) {
    // A folder is stored with mime "inode/directory", a file with "text/plain".
    ShareFile share(name, "file:///shared/" + name, isFolder ? "inode/directory" : "text/plain",
                    "thumb:" + name, isFolder);
    ShareFilesDb::addFile(share);
    return share;
}
