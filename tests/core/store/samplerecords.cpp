#include "tests/core/store/samplerecords.h"

#include "platform/uuid.h"

#include <string>

TransferTask sampleTask() {
    TransferTask task;
    task.uid = platform::newUuid();
    task.ip = "10.0.0.7";
    task.port = 20168;
    task.pwd = "secret";
    task.remote_uid = platform::newUuid();
    task.remote_name = "Peer's Mac";
    task.remote_type = "win";
    task.local_uid = platform::newUuid();
    task.from_me = 1;
    task.started = 1;
    task.root = "file:///save/here/";
    task.created = 1700000000;
    return task;
}

std::vector<TransferFile> sampleFiles(const TransferTask& task, int count,
                                      const std::vector<int32_t>& statuses) {
    std::vector<TransferFile> files;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        TransferFile file(task.uid, "dir" + n, "file:///src/" + n, "thumb" + n, "name" + n + ".txt",
                          "text/plain", 1000 + i);
        file.shareid = "share" + n;
        file.save_path = "/save/" + n;
        file.st.status = i < static_cast<int>(statuses.size()) ? statuses[i] : 0;
        file.st.offset = 10 + i;
        file.st.error = "error" + n;
        files.push_back(file);
    }
    return files;
}

TransferTaskStatus taskCounts(int32_t total, int32_t failed, int32_t successes) {
    TransferTaskStatus st;
    st.total = total;
    st.failed = failed;
    st.successes = successes;
    return st;
}

TransferFileStatus fileStatus(int32_t status, int64_t offset, std::string error, std::string desc) {
    TransferFileStatus st;
    st.status = status;
    st.offset = offset;
    st.error = std::move(error);
    st.desc = std::move(desc);
    return st;
}

std::vector<TransferFile> storedForm(const TransferTask& task, std::vector<TransferFile> files) {
    for (TransferFile& file : files) {
        file.tid = task.uid;
        file.st.remote = false;
        file.st.desc.clear();
    }
    return files;
}
