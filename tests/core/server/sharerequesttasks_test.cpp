#include "core/server/sharerequesttasks.h"
#include "platform/uuid.h"
#include "tests/support/datadirguard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

using namespace std::chrono_literals;
using Clock = ShareRequestTasks::Clock;

class ShareRequestTasksTest : public testing::Test {
protected:
    ShareRequestTasksTest() {
        peerlimits::ShareRequestLimits limits;
        limits.perAddress = 2;
        limits.inAll = 3;
        limits.lifetime = 10min;
        m_tasks = std::make_unique<ShareRequestTasks>(limits);
    }

    // A share request from `address` at `now`, stored as the route stores
    // it; its task id, or "" when refused.
    std::string request(const std::string& address, Clock::time_point now) {
        TransferTask task(address, 20168, platform::newUuid(), "Requester", "win");
        if (!m_tasks->reserve(task.uid, address, now, m_store)) {
            return "";
        }
        const TransferFile file(task.uid, "", "file:///shared.txt", "", "shared.txt", "text/plain",
                                1);
        EXPECT_TRUE(m_store.newTask(task, {file})) << m_store.lastErr();
        m_tasks->stored(task.uid, m_store);
        return task.uid;
    }
    std::set<std::string> stored() const {
        const std::vector<std::string> ids = m_store.taskIds();
        return {ids.begin(), ids.end()};
    }

    DataDirGuard m_dataDir;
    TransferTaskDb m_store{TransferTaskDb::Direction::Send};
    std::unique_ptr<ShareRequestTasks> m_tasks;
    const Clock::time_point t0{};
};

TEST_F(ShareRequestTasksTest, EachAddressHoldsAFewAndTimeRemovesThem) {
    const std::string a1 = request("10.0.0.1", t0);
    const std::string a2 = request("10.0.0.1", t0 + 1s);
    ASSERT_FALSE(a1.empty());
    ASSERT_FALSE(a2.empty());
    EXPECT_EQ(request("10.0.0.1", t0 + 2s), "") << "its share is taken";
    EXPECT_EQ(stored(), (std::set<std::string>{a1, a2}));

    // A begun task is the requester's like any other and frees its place.
    m_tasks->begun(a1, m_store);
    const std::string a3 = request("10.0.0.1", t0 + 3s);
    EXPECT_FALSE(a3.empty());
    EXPECT_EQ(request("10.0.0.1", t0 + 4s), "");

    // Past their time, the tasks not begun are removed; the begun one stays.
    const std::string a4 = request("10.0.0.1", t0 + 1s + 10min);
    EXPECT_FALSE(a4.empty());
    EXPECT_EQ(stored(), (std::set<std::string>{a1, a3, a4}));
}

// All places taken: the address holding the most gives up its oldest to an
// address holding fewer, and no address takes another's place by holding more.
TEST_F(ShareRequestTasksTest, WhenAllAreTakenTheAddressHoldingMostGivesOneUp) {
    const std::string a1 = request("10.0.0.1", t0);
    const std::string a2 = request("10.0.0.1", t0 + 1s);
    const std::string b1 = request("10.0.0.2", t0 + 2s);
    const std::string c1 = request("10.0.0.3", t0 + 3s);
    ASSERT_FALSE(c1.empty());
    EXPECT_EQ(stored(), (std::set<std::string>{a2, b1, c1})) << "a1 gave way";
    EXPECT_EQ(request("10.0.0.2", t0 + 4s), "") << "every address holds one: none gives way";
    const std::string d1 = request("10.0.0.4", t0 + 5s);
    ASSERT_FALSE(d1.empty());
    EXPECT_EQ(stored(), (std::set<std::string>{b1, c1, d1})) << "the oldest of those holding one";
}

// What a run leaves: tasks never begun are removed at the next start, tasks
// begun and those not made by share requests stay.
TEST_F(ShareRequestTasksTest, TasksNeverBegunAreRemovedAtStartUp) {
    const std::string begun = request("10.0.0.1", t0);
    const std::string waiting = request("10.0.0.2", t0);
    m_tasks->begun(begun, m_store);
    TransferTask offered("10.0.0.9", 20168, platform::newUuid(), "Receiver", "win");
    ASSERT_TRUE(m_store.newTask(
        offered, {TransferFile(offered.uid, "", "file:///a.txt", "", "a.txt", "text/plain", 1)}));

    ShareRequestTasks::removeLeftovers(m_store);
    EXPECT_EQ(stored(), (std::set<std::string>{begun, offered.uid}));
}

}  // namespace
