#include "bridge/taskmgrtaskitem.h"

#include "bridge/exptransfertaskstatus.h"
#include "core/records/serverinfo.h"
#include "core/util/shorttext.h"
#include "core/util/stringutil.h"
#include "core/util/visibletext.h"

#include <ctime>

namespace {

// Written so on every device, also when the failure happened on the peer.
constexpr const char* kRemoteErrorPrefix = "Error in the other device. ";

std::string localTimeText(int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (::localtime_r(&time, &local) == nullptr) {
        return std::string();
    }
    char text[64] = {};
    const size_t length = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, length);
}

std::string peerName(const TransferTask& task) {
    const std::string address =
        task.port == ServerInfo::kDefaultPort
            ? task.ip
            : stringFormat("%s:%d", task.ip.c_str(), static_cast<int>(task.port));
    // The name is the peer's own choice: cut, so the address after it shows,
    // and with nothing in it that could turn the line around.
    return stringFormat(
        "%s (%s)", withVisibleControls(shortenText(task.remote_name, kMaxShownNameChars)).c_str(),
        address.c_str());
}

// Counters may be anything a status file or a peer said: sums wrap as
// 32-bit arithmetic does instead of overflowing.
int32_t wrappingSum(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

TaskMgrTaskItem TaskMgrTaskItem::fromTask(const TransferTask& task, bool running) {
    const ExpTransferTaskStatus counters(task.st);
    const int32_t finished = wrappingSum(task.st.successes, task.st.failed);
    const int32_t unfinished = counters.unfinished();

    TaskMgrTaskItem item;
    item.uid = task.uid;
    item.fromMe = task.from_me != 0;
    item.name = peerName(task);
    item.created = localTimeText(task.created);
    item.status = counters.status();
    item.progress =
        task.st.total == 0
            ? 100
            : static_cast<int32_t>(static_cast<int64_t>(finished) * 100 / task.st.total);
    item.progressDesc = task.st.failed < 1 ? stringFormat("Files: %d / %d", finished, task.st.total)
                                           : stringFormat("Files: %d / %d, %d failed", finished,
                                                          task.st.total, task.st.failed);
    item.running = running;
    item.startable = !item.fromMe && !running && (unfinished > 0 || task.st.failed > 0);
    if (task.st.failed >= 1 && unfinished <= 0) {
        item.error = task.st.remote ? kRemoteErrorPrefix + task.st.error : task.st.error;
    }
    item.saveRoot = task.root;
    return item;
}
