#include "tests/ui/support/taskseed.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "bridge/expcallbackhandler.h"
#include "bridge/taskmgr.h"
#include "core/records/transferfile.h"
#include "core/records/transfertask.h"
#include "core/util/fileurl.h"

namespace taskseed {

SeededTask storeTask(Direction direction, int64_t created, const std::string& peerName,
                     const std::string& folder, const std::vector<SeedFile>& files) {
    TransferTask task("127.0.0.1", 20168, "9b5c1f0e-2f43-4f52-9d61-3c3b1a9e0d11", peerName, "win");
    const bool sent = direction == Direction::Send;
    task.from_me = sent ? 1 : 0;
    task.created = created;
    if (!sent) {
        task.root = fileurl::fromPath(folder);
    }
    SeededTask seeded{task.uid, {}};
    std::vector<TransferFile> records;
    for (const SeedFile& seed : files) {
        const std::string path = folder + "/" + seed.name;
        TransferFile file(task.uid, "", sent ? fileurl::fromPath(path) : std::string(), "",
                          seed.name, seed.mime, seed.total);
        if (!sent) {
            file.save_path = path;
        }
        file.st.status = seed.status;
        file.st.offset = seed.offset;
        file.st.error = seed.error;
        file.st.remote = seed.remote;
        file.st.desc = seed.desc;
        // The task's counters as the status flush leaves them: the last
        // failure's error is the task's.
        ++task.st.total;
        if (seed.status > 0) {
            ++task.st.successes;
        } else if (seed.status < 0) {
            ++task.st.failed;
            task.st.error = seed.error;
            task.st.remote = seed.remote;
        }
        seeded.fileIds.push_back(file.uid);
        records.push_back(file);
    }
    TransferTaskDb store(direction);
    if (!store.newTask(task, records)) {
        return {};
    }
    // The status files, as the transfer wrote them.
    bool saved = store.saveTaskStatus(task.uid, task.st);
    for (const TransferFile& file : records) {
        saved = store.saveFileStatus(task.uid, file.uid, file.st) && saved;
    }
    return saved ? seeded : SeededTask{};
}

bool startEngine() {
    struct Loaded {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto loaded = std::make_shared<Loaded>();
    ExpCallBackHandler owner;
    TaskMgr::registerUICallbackWithHandler(owner, [loaded](const TaskMgrUIUpdate& update) {
        if (update.op != 1) {
            return;
        }
        std::lock_guard lock(loaded->mutex);
        loaded->done = true;
        loaded->changed.notify_all();
    });
    TaskMgr::globalInit();
    std::unique_lock lock(loaded->mutex);
    return loaded->changed.wait_for(lock, std::chrono::seconds(30),
                                    [&loaded] { return loaded->done; });
}

void stopEngine() {
    TaskMgr::shutdown();
}

}  // namespace taskseed
