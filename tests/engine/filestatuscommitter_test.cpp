#include "engine/filestatuscommitter.h"
#include "core/json/jsonvalue.h"
#include "tests/engine/enginetesting.h"
#include "tests/support/finisheswithin.h"
#include "tests/support/testhttpsserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Direction = TransferTaskDb::Direction;
using Events = std::vector<std::string>;

// "<fid>:<status>/<offset>/<remote>/<error>" of a status, with the file's
// index in its task standing for its id.
std::string statusText(const std::string& file, const TransferFileStatus& st) {
    return file + ":" + std::to_string(st.status) + "/" + std::to_string(st.offset) + "/" +
           (st.remote ? "remote" : "local") + "/" + st.error;
}

class FileStatusCommitterTest : public testing::Test {
protected:
    void SetUp() override {
        m_peer.post("/task/recv/progress", [](const httplib::Request&, httplib::Response&) {});
        ASSERT_TRUE(m_peer.start());
        m_task = storeTask(Direction::Receive, 100, {0, 0, 0});
        m_committer->start(
            [this](const TaskKey& key, const TaskStatusUpdater::FileStatuses& statuses) {
                for (const auto& [fid, st] : statuses) {
                    m_flushed.add(statusText(key.tid == m_task.task.uid ? name(fid) : fid, st));
                }
            },
            20);
    }
    void TearDown() override { m_committer->shutdown(); }

    PeerAddr peerAddr(const TestHttpsServer& server) const {
        return PeerAddr{"127.0.0.1", server.port(), "peer secret"};
    }
    const std::string& fid(size_t i) const { return m_task.files.at(i).uid; }
    std::string name(const std::string& id) const {
        for (size_t i = 0; i < m_task.files.size(); ++i) {
            if (m_task.files[i].uid == id) {
                return "f" + std::to_string(i);
            }
        }
        return id;
    }
    // The reports the peer received, in the form of statusText.
    Events reports(const TestHttpsServer& server) const {
        Events seen;
        for (const auto& request : server.requests()) {
            const JsonValue body = JsonValue::parse(request.body);
            TransferFileStatus st;
            st.status = body.get("status").toInt();
            st.offset = body.get("offset").toInt64();
            st.remote = body.get("remote").toBool();
            st.error = body.get("err").toString();
            seen.push_back(body.get("tid").toString().substr(0, 8) + " " +
                           statusText(name(body.get("fid").toString()), st) + " pwd " +
                           request.header("X-PWD"));
        }
        return seen;
    }
    std::string onDisk(size_t file) {
        TransferFileStatus st;
        TransferTaskDb store(Direction::Receive);
        if (!store.readFileStatus(m_task.task.uid, fid(file), st)) {
            return "none";
        }
        return statusText("f" + std::to_string(file), st);
    }
    std::string tidPrefix() const { return m_task.task.uid.substr(0, 8); }

    DataDirGuard m_dataDir;
    TestHttpsServer m_peer;
    StoredTask m_task;
    EventLog m_flushed;
    // Shared with a shutdown that may be left running when a test fails.
    std::shared_ptr<taskmgr::FileStatusCommitter> m_committer =
        std::make_shared<taskmgr::FileStatusCommitter>();
};

TEST_F(FileStatusCommitterTest, WritesAppliesAndReportsEveryStatusWithRemoteInverted) {
    const TaskKey key = m_task.key();
    const auto peer = peerAddr(m_peer);
    ASSERT_TRUE(m_committer->commitReceivedFile(peer, key, fid(0), makeStatus(0, 10)));
    ASSERT_TRUE(m_committer->commitReceivedFile(peer, key, fid(0), makeStatus(0, 20)));
    ASSERT_TRUE(
        m_committer->commitReceivedFile(peer, key, fid(1), makeStatus(-1, 5, false, "disk full")));
    ASSERT_TRUE(
        m_committer->commitReceivedFile(peer, key, fid(2), makeStatus(-1, 0, true, "CURL: gone")));
    ASSERT_TRUE(m_peer.waitForRequests(4));

    const std::string t = tidPrefix();
    EXPECT_EQ(reports(m_peer), (Events{
                                   t + " f0:0/10/remote/ pwd peer secret",
                                   t + " f0:0/20/remote/ pwd peer secret",
                                   t + " f1:-1/5/remote/disk full pwd peer secret",
                                   t + " f2:-1/0/local/CURL: gone pwd peer secret",
                               }));
    // The status files and the table keep this device's point of view.
    EXPECT_EQ(onDisk(0), "f0:0/20/local/");
    EXPECT_EQ(onDisk(1), "f1:-1/5/local/disk full");
    EXPECT_EQ(onDisk(2), "f2:-1/0/remote/CURL: gone");
    // Batches may fold the first status of f0 into the second.
    const std::set<std::string> last{"f0:0/20/local/", "f1:-1/5/local/disk full",
                                     "f2:-1/0/remote/CURL: gone"};
    EXPECT_TRUE(eventually([&] {
        const Events flushed = m_flushed.events();
        const std::set<std::string> seen(flushed.begin(), flushed.end());
        return std::includes(seen.begin(), seen.end(), last.begin(), last.end());
    })) << testing::PrintToString(m_flushed.events());
}

TEST_F(FileStatusCommitterTest, AFileCommitsOneFinalStatusPerStart) {
    const TaskKey key = m_task.key();
    const auto peer = peerAddr(m_peer);
    const std::string t = tidPrefix();
    ASSERT_TRUE(m_committer->commitReceivedFile(peer, key, fid(0), makeStatus(1, 1000)));
    // Everything after the final status is dropped: written nowhere, sent nowhere.
    ASSERT_TRUE(m_committer->commitReceivedFile(peer, key, fid(0), makeStatus(1, 1000)));
    ASSERT_TRUE(m_committer->commitReceivedFile(peer, key, fid(0), makeStatus(0, 10)));
    ASSERT_TRUE(
        m_committer->commitReceivedFile(peer, key, fid(0), makeStatus(-1, 10, false, "late")));
    // The same task id in the other direction is another task.
    ASSERT_TRUE(
        m_committer->commitReceivedFile(peer, TaskKey{key.tid, true}, fid(0), makeStatus(1, 1)));
    // Commits run in order: once this one is reported, the dropped ones had their turn.
    ASSERT_TRUE(m_committer->commitReceivedFile(peer, key, fid(1), makeStatus(0, 3)));
    ASSERT_TRUE(m_peer.waitForRequests(3));
    EXPECT_EQ(reports(m_peer), (Events{
                                   t + " f0:1/1000/remote/ pwd peer secret",
                                   t + " f0:1/1/remote/ pwd peer secret",
                                   t + " f1:0/3/remote/ pwd peer secret",
                               }));
    EXPECT_EQ(onDisk(0), "f0:1/1000/local/");

    // A new start lets the file report a final status again.
    m_committer->resetTask(key);
    ASSERT_TRUE(
        m_committer->commitReceivedFile(peer, key, fid(0), makeStatus(-1, 10, false, "again")));
    ASSERT_TRUE(m_peer.waitForRequests(4));
    EXPECT_EQ(reports(m_peer).back(), t + " f0:-1/10/remote/again pwd peer secret");
    EXPECT_EQ(onDisk(0), "f0:-1/10/local/again");
    ASSERT_TRUE(m_flushed.waitForCount(1));
    const Events flushed = m_flushed.events();
    EXPECT_EQ(std::count(flushed.begin(), flushed.end(), "f0:0/10/local/"), 0);
    EXPECT_EQ(std::count(flushed.begin(), flushed.end(), "f0:-1/10/local/late"), 0);
}

TEST_F(FileStatusCommitterTest, RefusesIdsThatAreNotIdsAndReportsNothingWithoutAPeer) {
    const auto peer = peerAddr(m_peer);
    for (const IdPair& ids : hostileIdPairs()) {
        EXPECT_FALSE(m_committer->commitReceivedFile(peer, TaskKey{ids.tid, false}, ids.fid,
                                                     makeStatus(1, 1)))
            << ids.tid << " " << ids.fid;
    }
    // No address (the sender was not found): written and applied, not reported.
    ASSERT_TRUE(m_committer->commitReceivedFile(PeerAddr{}, m_task.key(), fid(0),
                                                makeStatus(-1, 0, true, "no peer")));
    ASSERT_TRUE(m_committer->commitReceivedFile(peer, m_task.key(), fid(1), makeStatus(0, 1)));
    ASSERT_TRUE(m_peer.waitForRequests(1));
    ASSERT_TRUE(m_flushed.waitForCount(2));
    EXPECT_EQ(reports(m_peer), Events{tidPrefix() + " f1:0/1/remote/ pwd peer secret"});
    EXPECT_EQ(onDisk(0), "f0:-1/0/remote/no peer");
    const Events flushed = m_flushed.events();
    EXPECT_EQ(std::set<std::string>(flushed.begin(), flushed.end()),
              (std::set<std::string>{"f0:-1/0/remote/no peer", "f1:0/1/local/"}));
}

// A peer that takes requests and never answers.
class HungPeerTest : public FileStatusCommitterTest {
protected:
    void SetUp() override {
        m_hung.silent("/task/recv/progress");
        ASSERT_TRUE(m_hung.start());
        FileStatusCommitterTest::SetUp();
        m_other = storeTask(Direction::Receive, 200, {0});
    }

    TestHttpsServer m_hung;
    StoredTask m_other;
};

TEST_F(HungPeerTest, StatusFilesAndTheTableDoNotWaitForTheReport) {
    // A limit far longer than this test waits.
    m_committer->setReportTimeLimitMs(120000);
    ASSERT_TRUE(
        m_committer->commitReceivedFile(peerAddr(m_hung), m_task.key(), fid(0), makeStatus(0, 10)));
    ASSERT_TRUE(m_hung.waitForRequests(1));
    ASSERT_TRUE(
        m_committer->commitReceivedFile(peerAddr(m_hung), m_task.key(), fid(1), makeStatus(1, 20)));
    ASSERT_TRUE(m_committer->commitReceivedFile(peerAddr(m_peer), m_other.key(),
                                                m_other.files[0].uid, makeStatus(1, 30)));
    ASSERT_TRUE(m_flushed.waitForCount(3));
    EXPECT_EQ(onDisk(0), "f0:0/10/local/");
    EXPECT_EQ(onDisk(1), "f1:1/20/local/");
    TransferFileStatus other;
    EXPECT_TRUE(TransferTaskDb(Direction::Receive)
                    .readFileStatus(m_other.task.uid, m_other.files[0].uid, other));
    EXPECT_EQ(other.status, 1);

    // Shutting down aborts the report in progress instead of waiting it out.
    auto committer = m_committer;
    EXPECT_TRUE(finishesWithin(20s, [committer] { committer->shutdown(); }));
}

TEST_F(HungPeerTest, ReportsAreGivenUpAfterTheTimeLimitAndTheNextPeerIsTold) {
    constexpr int32_t kLimitMs = 5000;
    // Seconds: the limit takes in the connection and its TLS set-up, which a
    // busy machine may take a good part of a second for.
    m_committer->setReportTimeLimitMs(kLimitMs);
    ASSERT_TRUE(
        m_committer->commitReceivedFile(peerAddr(m_hung), m_task.key(), fid(0), makeStatus(0, 10)));
    ASSERT_TRUE(
        m_committer->commitReceivedFile(peerAddr(m_hung), m_task.key(), fid(1), makeStatus(0, 20)));
    ASSERT_TRUE(m_committer->commitReceivedFile(peerAddr(m_peer), m_other.key(),
                                                m_other.files[0].uid, makeStatus(1, 30)));
    // Without this limit each hung report would hold the queue for the
    // default limit or the client's low-speed window of a minute: the two
    // together would take longer than this wait.
    static_assert(2 * taskmgr::FileStatusCommitter::kDefaultReportTimeLimitMs > 5 * kLimitMs);
    ASSERT_TRUE(m_peer.waitForRequests(1, std::chrono::milliseconds(5 * kLimitMs)));
    EXPECT_EQ(m_hung.requests().size(), 2u);
    EXPECT_EQ(JsonValue::parse(m_peer.requests().at(0).body).get("tid").toString(),
              m_other.task.uid);
}

}  // namespace
