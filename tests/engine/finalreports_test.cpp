#include "core/json/jsonvalue.h"
#include "engine/filestatuscommitter.h"
#include "tests/engine/enginetesting.h"
#include "tests/support/testhttpsserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Direction = TransferTaskDb::Direction;
using Seen = std::multiset<std::string>;

// The final statuses of received files reach their sender through a quit,
// a sender that was away and one that hung: the committer marks each until
// the sender answers it.
class FinalReportsTest : public testing::Test {
protected:
    void SetUp() override { m_task = storeTask(Direction::Receive, 100, {0, 0, 0}); }
    void TearDown() override { m_committer->shutdown(); }

    // A committer as the engine starts it; the first start sends again what
    // was marked before.
    std::shared_ptr<taskmgr::FileStatusCommitter> started() {
        auto committer = std::make_shared<taskmgr::FileStatusCommitter>();
        committer->setFirstRetryPauseMs(1);
        committer->start([](const TaskKey&, const TaskStatusUpdater::FileStatuses&) {}, 20);
        return committer;
    }
    // The task's stored sender is `server`, with a password.
    void storeSender(const TestHttpsServer& server) {
        ASSERT_TRUE(TransferTaskDb(Direction::Receive)
                        .updateTaskServer(m_task.task.uid, "127.0.0.1", server.port(), "secret"));
    }
    PeerAddr senderAddr(const TestHttpsServer& server) const {
        return PeerAddr{"127.0.0.1", server.port(), "secret"};
    }
    // "f<i>:<status>/<remote>/<error> pwd <password>" of each report the
    // sender received, from the `first`th on.
    Seen reports(const TestHttpsServer& server, size_t first = 0) const {
        Seen seen;
        const auto requests = server.requestsTo("/task/recv/progress");
        for (size_t i = first; i < requests.size(); ++i) {
            const JsonValue body = JsonValue::parse(requests[i].body);
            std::string file = body.get("fid").toString();
            for (size_t f = 0; f < m_task.files.size(); ++f) {
                if (m_task.files[f].uid == file) {
                    file = "f" + std::to_string(f);
                }
            }
            EXPECT_EQ(body.get("tid").toString(), m_task.task.uid);
            seen.insert(file + ":" + std::to_string(body.get("status").toInt()) + "/" +
                        (body.get("remote").toBool() ? "remote" : "local") + "/" +
                        body.get("err").toString() + " pwd " + requests[i].header("X-PWD"));
        }
        return seen;
    }
    std::vector<std::string> marked() const {
        std::vector<std::string> fids;
        TransferTaskDb(Direction::Receive).unreportedFiles(m_task.task.uid, fids);
        return fids;
    }
    const std::string& fid(size_t i) const { return m_task.files.at(i).uid; }

    DataDirGuard m_dataDir;
    StoredTask m_task;
    std::shared_ptr<taskmgr::FileStatusCommitter> m_committer = started();
};

TEST_F(FinalReportsTest, FinalStatusesASenderDidNotAnswerGoToItAgainAtTheNextStart) {
    TestHttpsServer sender;
    sender.silent("/task/recv/progress");
    ASSERT_TRUE(sender.start());
    storeSender(sender);
    const TaskKey key = m_task.key();
    ASSERT_TRUE(m_committer->commitReceivedFile(senderAddr(sender), key, fid(0), makeStatus(1, 9)));
    ASSERT_TRUE(m_committer->commitReceivedFile(senderAddr(sender), key, fid(1), makeStatus(0, 5)));
    ASSERT_TRUE(m_committer->commitReceivedFile(senderAddr(sender), key, fid(2),
                                                makeStatus(-1, 3, false, "disk full")));
    ASSERT_TRUE(sender.waitForRequests(1));
    // Every commit ran: the final statuses are marked, progress is not.
    ASSERT_TRUE(eventually([&] { return marked().size() == 2; }));
    // The quit: the report in progress is aborted, the others never go.
    m_committer->shutdown();
    sender.releaseHeld();

    const size_t before = sender.requests().size();
    m_committer = started();
    ASSERT_TRUE(sender.waitForRequests(before + 2));
    // Progress is not sent again: the next status overtakes it.
    EXPECT_EQ(reports(sender, before),
              (Seen{"f0:1/remote/ pwd secret", "f2:-1/remote/disk full pwd secret"}));
    ASSERT_TRUE(eventually([&] { return marked().empty(); }));
}

// A report without an answer, or with one that asks to come back later, goes
// again until the sender takes it; one the sender refuses for good does not.
TEST_F(FinalReportsTest, ReportsGoAgainWhileTheSenderDoesNotTakeThem) {
    struct Case {
        const char* what;
        std::vector<int> answers;
    };
    const Case cases[] = {
        {"taken at once", {200}},
        {"busy, then taken", {503, 429, 200}},
        {"no such task", {404}},
        {"wrong password", {401}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHttpsServer sender;
        auto answered = std::make_shared<std::atomic<size_t>>(0);
        sender.post(
            "/task/recv/progress", [c, answered](const httplib::Request&, httplib::Response& res) {
                res.status = c.answers.at(std::min(answered->fetch_add(1), c.answers.size() - 1));
            });
        ASSERT_TRUE(sender.start());
        storeSender(sender);
        m_committer->resetTask(m_task.key());
        ASSERT_TRUE(m_committer->commitReceivedFile(senderAddr(sender), m_task.key(), fid(0),
                                                    makeStatus(1, 9)));
        ASSERT_TRUE(sender.waitForRequests(c.answers.size()));
        ASSERT_TRUE(eventually([&] { return marked().empty(); }));
        const std::vector<std::string> same(c.answers.size(), "f0:1/remote/ pwd secret");
        EXPECT_EQ(reports(sender), Seen(same.begin(), same.end()));
    }
}

}  // namespace
