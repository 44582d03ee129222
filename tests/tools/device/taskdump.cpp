/*
 * Prints the three task stores as JSON event lines. The offers store is read first, before the
 * engine starts. The engine is then started, and the send and receive stores are read only once
 * its first reload notice (op 1) has arrived, or not at all after 60 seconds. fileJson and rowJson
 * turn one file record and one task-manager row into objects that dumpStore nests in each task's
 * line. The engine callback and the waiting thread share a mutex, a flag and a condition variable.
 */
#include "tests/tools/device/taskdump.h"

#include "bridge/exptransfertaskdb.h"
#include "bridge/taskmgr.h"
#include "tests/tools/device/eventoutput.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

JsonValue fileJson(const TransferFile& file) {
    JsonValue json = JsonValue::newObject();
    json.setString("uid", file.uid);
    json.setString("name", file.file_name);
    json.setString("root", file.root);
    json.setString("mime", file.mime);
    json.setInt64("total", file.total);
    json.setInt("status", file.st.status);
    json.setInt64("offset", file.st.offset);
    json.setString("error", file.st.error);
    json.setBool("remote", file.st.remote);
    json.setString("save_path", file.save_path);
    json.setString("uri", file.uri);
    json.setString("thumb", file.thumb);
    json.setString("shareid", file.shareid);
    return json;
}

JsonValue rowJson(const TaskMgrTaskItem& item) {
    JsonValue json = JsonValue::newObject();
    json.setInt("status", item.status);
    json.setString("progress_desc", item.progressDesc);
    json.setString("error", item.error);
    json.setBool("running", item.running);
    json.setBool("startable", item.startable);
    json.setString("name", item.name);
    return json;
}

// Emits one "task" line for each task in the store, with its record, its counters, its files and,
// except for the "tmp" store, its row in the task manager.
void dumpStore(const char* name, ExpTransferTaskDb store) {
    ExpTransferTaskList tasks;
    store.tasks(tasks);
    for (const TransferTask& task : tasks.p()) {
        JsonValue json = taskEventLine("task", task.uid, task.from_me != 0);
        json.setString("store", name);
        json.setString("ip", task.ip);
        json.setInt("port", task.port);
        json.setString("remote_name", task.remote_name);
        json.setString("root", task.root);
        json.setInt("total", task.st.total);
        json.setInt("successes", task.st.successes);
        json.setInt("failed", task.st.failed);
        json.setString("error", task.st.error);
        if (std::string(name) != "tmp") {
            // taskIdxByTid gives the row index. When taskAtIdx finds no row there, the line simply
            // has no "row" key.
            const int32_t row = TaskMgr::taskIdxByTid(task.uid, task.from_me != 0);
            if (const std::optional<TaskMgrTaskItem> item = TaskMgr::taskAtIdx(row)) {
                json.set("row", rowJson(*item));
            }
        }
        ExpTransferFileList files;
        JsonValue fileArray = JsonValue::newArray();
        // A count of zero and a failure are handled alike: "files" is an empty array and
        // "files_error" carries whatever the store's last error text is.
        if (store.filesByTaskId(task.uid, files) > 0) {
            for (const TransferFile& file : files.p()) {
                fileArray.append(fileJson(file));
            }
        } else {
            json.setString("files_error", store.lastErr());
        }
        json.set("files", fileArray);
        emitEvent(json);
    }
}

}  // namespace

int dumpTasks() {
    // Before the engine starts, which empties the store of offers.
    dumpStore("tmp", ExpTransferTaskDb::tmpDb());
    std::mutex mutex;
    std::condition_variable changed;
    bool loaded = false;
    ExpCallBackHandler owner;
    // The first reload notice follows the load of both stores.
    TaskMgr::registerUICallbackWithHandler(owner, [&](const TaskMgrUIUpdate& update) {
        // Only op 1 ends the wait. Every other update is ignored.
        if (update.op != 1) {
            return;
        }
        // The flag is set under the lock, so the waiter's predicate cannot miss a notice that
        // comes before or during its wait.
        std::lock_guard lock(mutex);
        loaded = true;
        changed.notify_all();
    });
    // The callback is registered before the engine starts, so the first reload notice cannot come
    // before anyone is listening.
    TaskMgr::globalInit();
    bool ok = false;
    {
        std::unique_lock lock(mutex);
        // The predicate form returns true at once if the notice already came. It returns false
        // only when 60 seconds pass with the flag still unset.
        ok = changed.wait_for(lock, std::chrono::seconds(60), [&] { return loaded; });
    }
    if (ok) {
        dumpStore("send", ExpTransferTaskDb(ExpTransferTaskDb::Direction::Send));
        dumpStore("recv", ExpTransferTaskDb(ExpTransferTaskDb::Direction::Receive));
    } else {
        emitError("The engine did not load the stored tasks.");
    }
    // The callback captures locals by reference, so its handler is closed and the engine shut down
    // before they go out of scope.
    owner.close();
    TaskMgr::shutdown();
    return ok ? 0 : 1;
}
