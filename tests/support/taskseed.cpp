/*
 * Builds TransferTask records for tests and writes them through TransferTaskDb. numberedFiles
 * turns a list of statuses into 1000-byte text/plain files named file0.txt, file1.txt and so on.
 * storeTask fills in the task and its files, derives the task counters from the file statuses,
 * then stores the task, the task status and each file status in that order.
 */
#include "tests/support/taskseed.h"

#include "core/util/fileurl.h"

namespace taskseed {

std::vector<SeedFile> numberedFiles(const std::vector<int32_t>& statuses) {
    std::vector<SeedFile> files;
    for (size_t i = 0; i < statuses.size(); ++i) {
        files.emplace_back("file" + std::to_string(i) + ".txt", "text/plain", 1000, statuses[i]);
    }
    return files;
}

StoredTask storeTask(Direction direction, int64_t created, const std::string& peerName,
                     const std::string& folder, const std::vector<SeedFile>& files,
                     const std::string& uid) {
    StoredTask stored;
    TransferTask& task = stored.task;
    task =
        TransferTask("127.0.0.1", 20168, "9b5c1f0e-2f43-4f52-9d61-3c3b1a9e0d11", peerName, "win");
    // An empty uid keeps the uid the constructed task already carries.
    if (!uid.empty()) {
        task.uid = uid;
    }
    const bool sent = direction == Direction::Send;
    task.from_me = sent ? 1 : 0;
    task.created = created;
    // A received task records its folder as root and gives each file a save_path; a sent task
    // gives each file a uri instead.
    if (!sent) {
        task.root = fileurl::fromPath(folder);
    }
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
        // Statuses {1, -1, 0} give total 3, successes 1 and failed 1, since status 0 counts only
        // in total.
        if (seed.status > 0) {
            ++task.st.successes;
        } else if (seed.status < 0) {
            ++task.st.failed;
            task.st.error = seed.error;
            task.st.remote = seed.remote;
        }
        stored.files.push_back(file);
    }
    TransferTaskDb store(direction);
    // The status files as well, as the transfer wrote them.
    bool saved = store.newTask(task, stored.files) && store.saveTaskStatus(task.uid, task.st);
    for (const TransferFile& file : stored.files) {
        saved = saved && store.saveFileStatus(task.uid, file.uid, file.st);
    }
    if (!saved) {
        // Falls back to a fixed text when the store reports none, so a failure always leaves
        // lastErr non-empty.
        stored.lastErr = store.lastErr().empty() ? "not stored" : store.lastErr();
    }
    return stored;
}

}  // namespace taskseed
