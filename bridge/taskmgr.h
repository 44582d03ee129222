#pragma once

#include "bridge/expcallbackhandler.h"
#include "bridge/exptransferfilestatus.h"
#include "bridge/taskmgrfileitem.h"
#include "bridge/taskmgrtaskitem.h"
#include "bridge/taskmgruiupdate.h"
#include "engine/taskmgrinit.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Called for every task-list notice, on the engine's job thread with the
// notice list locked: hand the update to the interface's own thread and
// return; never register a notice callback from inside.
using TaskMgrUICallbackBlock = std::function<void(const TaskMgrUIUpdate& update)>;
// Called on the engine's job thread once a task's files were loaded.
using TaskMgrDoneBlock = std::function<void()>;
// Called on the engine's job thread, without the task lock, with the
// outcome of a removal ("" as the error on success).
using TaskMgrResultBlock = std::function<void(bool ok, const std::string& error)>;

// The interface's way into the transfer engine. Every method is static and,
// except shutdown, returns at once: the read methods copy one row under the
// task lock on the calling thread; the others queue a job on the engine's
// job thread. Rows are numbered as the table stands at the call; notices
// (registerUICallbackWithHandler) tell when they change. An empty block is
// never called.
class TaskMgr {
public:
    TaskMgr() = delete;

    // Starts the engine once, on the main thread, before any other call: that
    // thread claimed for the thumbnails' image code, the status committer's
    // flush, the job thread, and a first job that loads every stored task of
    // both directions and then notifies a reload. Without a peer lookup in
    // `config`, the engine looks for moved senders in the discovery table
    // (ServerModel::discoveredEntriesOf).
    static void globalInit(const EngineConfig& config = {});
    // Stops the core service (ServerModel::stop: both servers, so no peer
    // request reaches the engine any more), then the engine's threads (the
    // client pool, the status committer, the job thread), and closes the
    // shared-files database. Returns when every thread has ended; the task
    // table is empty afterwards. Must not be called from an engine thread or
    // a server callback. globalInit starts everything afresh.
    static void shutdown();

    // Queues the start of the task: a received task finds its peer and pulls
    // its unfinished files; a sent task only becomes running.
    static void startTaskWithTid(const std::string& tid, bool isFromMe);
    // Queues the stop of the task: its transfers end; a received task's
    // sender is told.
    static void stopTaskWithTid(const std::string& tid, bool isFromMe);
    // Hands a file status to the table's next flush, as a peer's report does;
    // not written to disk and not sent anywhere.
    static void updateRunningStatusWithTid(const std::string& tid, bool isFromMe,
                                           const std::string& fid,
                                           const ExpTransferFileStatus& status);

    static int32_t taskCount();
    // The task's row; -1 when the engine does not list it.
    static int32_t taskIdxByTid(const std::string& tid, bool isFromMe);
    // None when the row is negative or not below taskCount().
    static std::optional<TaskMgrTaskItem> taskAtIdx(int32_t row);
    // The loaded files of the row's task; 0 when the row does not exist or
    // its files are not loaded yet.
    static int32_t filesCountOfTaskIdx(int32_t row);
    // None unless both indexes are in range (so always none before the
    // task's files were loaded).
    static std::optional<TaskMgrFileItem> taskFileAtTaskIdx(int32_t row, int32_t file);
    // Queues the loading of the row's files (once per task; a load notifies
    // the row's file rows), then calls `done` on the job thread, also when
    // the task went away meanwhile. For a row that does not exist now,
    // nothing is queued and `done` is never called.
    static void loadTaskFilesOfTaskIdx(int32_t row, TaskMgrDoneBlock done);

    // Calls `callback` for every notice while `owner` holds the token it has
    // now. The same owner may register several times.
    static void registerUICallbackWithHandler(const ExpCallBackHandler& owner,
                                              TaskMgrUICallbackBlock callback);

    // Queues the removal of the row's task (its transfers, its stored data,
    // its bookmarks, its row), then calls `after`. A row out of range
    // removes nothing and reports success.
    static void removeTaskAt(int32_t row, TaskMgrResultBlock after);
    // Queues the removal of the task with this id and direction, wherever
    // its row is when the job runs, then calls `after`. A task that is gone
    // by then counts as removed. The way to remove a task that is on screen:
    // its row may have moved since it was drawn.
    static void removeTaskWithTid(const std::string& tid, bool isFromMe, TaskMgrResultBlock after);
    // Queues the removal of every task; `after` gets false and the last
    // failure's text when any stored task could not be removed (every row
    // goes all the same).
    static void clearTasksTodo(TaskMgrResultBlock after);
};
