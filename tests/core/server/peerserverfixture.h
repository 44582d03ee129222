#pragma once

#include "core/client/marlquinhttpclient.h"
#include "core/server/marlquinhttpserver.h"
#include "tests/support/datadirguard.h"
#include "tests/support/eventlog.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A header of an answer, "<absent>" when it was not sent.
std::string headerOf(const HttpResult& result, const std::string& name);

// The device's TLS identity shared by every test (no key is made per test).
TlsIdentity fixtureIdentity();

// A peer server of its own data directory on 127.0.0.1 and a free port, with
// callbacks that record each call in `calls` ("onStartTask <tid>", ...) and
// keep what they were given. Tests replace slots before startServer().
class PeerServerTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the server (not started) by one of the fixture's settings as
    // changed by `adjust`, with the same recording callbacks.
    void useServerConfig(const std::function<void(MarlquinHttpServer::Config&)>& adjust);
    // Starts the server and waits until it accepts connections.
    void startServer();
    PeerAddr peer(const std::string& pwd = "") const;
    void setOwnPassword(const std::string& pwd);

    // A task this device sends to `remoteUid`, stored with one file per
    // entry of `fileNames` (each with thumb "thumb:<name>").
    struct SentTask {
        TransferTask task;
        std::vector<TransferFile> files;
    };
    SentTask storeSentTask(const std::vector<std::string>& fileNames,
                           const std::string& shareid = "");
    // A shared item, stored in the share list.
    ShareFile storeShare(const std::string& name, bool isFolder);

    // The calls of every route callback, in order.
    std::vector<std::string> callNames() const { return calls.events(); }

    MarlquinHttpClient& client() { return *m_client; }

    DataDirGuard m_dataDir;
    std::unique_ptr<MarlquinHttpServer> m_server;
    std::unique_ptr<MarlquinHttpClient> m_client;

    EventLog calls;
    mutable std::mutex m_recordMutex;
    std::vector<TransferTask> m_offers;
    std::vector<std::vector<TransferFile>> m_offerFiles;
    std::vector<TransferTask> m_notifTasks;
    std::vector<ServerInfo> m_shareRequesters;
};
