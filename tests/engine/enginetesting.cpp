/*
 * Helpers for the engine tests: a recorder that logs UI notices as text, polling and
 * queue-draining waits that give up after 20 seconds, seeding of stored tasks and marking them
 * loaded in the engine's task table, and a list of malformed id pairs. EngineTest shuts the task
 * manager down in TearDown. gtest runs TearDown before the fixture's members are destroyed, so the
 * engine stops while the data directory guard still exists.
 */
#include "tests/engine/enginetesting.h"

#include "engine/engineglobals.h"
#include "engine/taskmgrinit.h"
#include "engine/tasktable.h"
#include "platform/uuid.h"

#include <chrono>
#include <future>
#include <thread>

std::string noticeText(const UIUpdate& update) {
    return "{" + std::to_string(update.op) + "," + std::to_string(update.rootIdx) + "," +
           std::to_string(update.idx) + "," + std::to_string(update.count) + "}";
}

NoticeRecorder::NoticeRecorder() {
    // The lambda captures a copy of the shared log pointer, not this, so a call still in flight
    // after the recorder is destroyed writes to a log that is still alive.
    uiCallbacks().add(m_token, [log = m_log](UIUpdate update) { log->add(noticeText(update)); });
}

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // A 5 ms sleep keeps the poll from spinning. The deadline is checked only after the
        // condition fails, so a condition that holds at the limit still counts.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool drainTaskQueue() {
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> done = ran->get_future();
    // The promise sits in a shared_ptr captured by the job, so a job that runs after the 20 s wait
    // gave up still has a promise to set.
    taskQueue().post([ran] { ran->set_value(); }, 0);
    return done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

StoredTask storeTask(TransferTaskDb::Direction direction, int64_t created,
                     const std::vector<int32_t>& fileStatuses, const std::string& uid) {
    StoredTask stored{taskseed::storeTask(direction, created, "Peer", "/src",
                                          taskseed::numberedFiles(fileStatuses), uid)};
    EXPECT_TRUE(stored.stored()) << stored.lastErr;
    return stored;
}

bool setLoadedAndRunning(const StoredTask& stored) {
    TaskLock lock;
    TaskEntry* entry = findTaskEntry(lock, stored.key());
    if (entry == nullptr) {
        return false;
    }
    entry->files = stored.files;
    sortFilesInFileOrder(entry->files);
    entry->handler = std::make_shared<MarlquinHttpClientPool::Handler::P>();
    return true;
}

std::vector<IdPair> hostileIdPairs() {
    const std::string good = platform::newUuid();
    // Each pair keeps one side a fresh valid UUID, so only the other side's defect is tested. The
    // defects are: empty, dot-dot path parts, a trailing slash, a trailing NUL, a plain word, and
    // 35 characters of an id plus a NUL.
    return {
        {"", good},
        {"..", good},
        {"../tasks_send", good},
        {good + "/", good},
        {good + '\0', good},
        {good, ""},
        {good, "status"},
        {good, ".."},
        {good, "../../x"},
        {good, good.substr(0, 35) + '\0'},
    };
}

TransferFileStatus makeStatus(int32_t status, int64_t offset, bool remote, std::string error) {
    TransferFileStatus st;
    st.status = status;
    st.offset = offset;
    st.remote = remote;
    st.error = std::move(error);
    return st;
}

void EngineTest::TearDown() {
    taskmgr_shutdown();
}
