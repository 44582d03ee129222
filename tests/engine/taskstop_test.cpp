#include "engine/taskstop.h"
#include "core/json/jsonvalue.h"
#include "engine/engine.h"
#include "engine/taskmgrinit.h"
#include "engine/tasktable.h"
#include "tests/engine/enginetesting.h"
#include "tests/support/finisheswithin.h"
#include "tests/support/gate.h"
#include "tests/support/testhttpsserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;
using Direction = TransferTaskDb::Direction;

// An engine on a table of its own, shared with a stop that a failing test
// leaves running.
struct OwnEngine {
    TaskTable table;
    Engine engine{table};
};

using TaskStopTest = EngineTest;

// The sender takes the stop request and never answers, and the request may
// wait far longer than this test: the engine's next job, and its shutdown,
// must not wait for it.
TEST_F(TaskStopTest, ASenderThatNeverAnswersHoldsNeitherTheJobQueueNorTheShutdown) {
    TestHttpsServer sender;
    sender.silent("/task/recv/stop");
    ASSERT_TRUE(sender.start());
    const StoredTask received = storeTask(Direction::Receive, 100, {0});
    ASSERT_TRUE(TransferTaskDb(Direction::Receive)
                    .updateTaskServer(received.task.uid, "127.0.0.1", sender.port(), "pwd"));

    auto own = std::make_shared<OwnEngine>();
    EngineConfig config;
    config.noticeTimeLimitMs = 600000;
    own->engine.start(config);
    own->engine.taskQueue().post([own] { loadStoredTasksInto(own->engine); }, 0);
    tasksmgr_stopTask(own->engine, received.key());
    ASSERT_TRUE(sender.waitForRequests(1));
    EXPECT_EQ(JsonValue::parse(sender.requests().at(0).body).get("tid").toString(),
              received.task.uid);

    // The sender still holds the request: it answers only when it ends.
    auto nextJob = std::make_shared<Gate>();
    own->engine.taskQueue().post([nextJob] { nextJob->open(); }, 0);
    EXPECT_TRUE(nextJob->waitFor(20s));
    EXPECT_TRUE(finishesWithin(20s, [own] { own->engine.stop(); }));
}

}  // namespace
