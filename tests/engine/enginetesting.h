#pragma once

#include "core/records/transferfile.h"
#include "core/records/transfertask.h"
#include "core/store/transfertaskdb.h"
#include "engine/taskkey.h"
#include "engine/uiupdate.h"
#include "tests/support/datadirguard.h"
#include "tests/support/eventlog.h"
#include "tests/support/taskseed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// "{op,rootIdx,idx,count}", the form notices are compared in.
std::string noticeText(const UIUpdate& update);

// Registers on the engine's notice list for its lifetime and records every
// notice it is handed, in order.
class NoticeRecorder {
public:
    NoticeRecorder();
    bool waitForCount(std::size_t count) const { return m_log->waitForCount(count); }
    std::vector<std::string> notices() const { return m_log->events(); }
    // Drops the owner token: the registration is never called again.
    void unregister() { m_token.reset(); }

private:
    std::shared_ptr<CallBackHandler::P> m_token = CallBackHandler::newToken();
    // Shared with the registration, which may be running when the recorder goes.
    std::shared_ptr<EventLog> m_log = std::make_shared<EventLog>();
};

// Polls `condition` until it holds; false when it did not within a wide limit.
bool eventually(const std::function<bool()>& condition);

// Returns once every job posted on the engine's queue before the call has run.
// False when that took longer than a wide limit.
bool drainTaskQueue();

// A task written to a real store, with its files (tests/support/taskseed.h).
struct StoredTask : taskseed::StoredTask {
    TaskKey key() const { return TaskKey{task.uid, task.from_me != 0}; }
};

// Stores a task of `direction` created at `created` with one file per entry
// of `fileStatuses` (named "file0.txt", ...); `uid` empty: a fresh id.
StoredTask storeTask(TransferTaskDb::Direction direction, int64_t created,
                     const std::vector<int32_t>& fileStatuses, const std::string& uid = "");

// Gives the stored task's table entry its files (in file order) and a
// running handle, as a start does before the receive path runs; false when
// the engine does not list the task.
bool setLoadedAndRunning(const StoredTask& stored);

// Task and file ids as a peer might send them, of which at least one is no id.
struct IdPair {
    std::string tid;
    std::string fid;
};
std::vector<IdPair> hostileIdPairs();

TransferFileStatus makeStatus(int32_t status, int64_t offset, bool remote = false,
                              std::string error = "");

// A data directory of its own for each test, and an engine that is shut down
// at the end of each test (before the data directory goes).
class EngineTest : public testing::Test {
protected:
    void TearDown() override;

    DataDirGuard m_dataDir;
};
