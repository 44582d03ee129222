#include "bridge/taskmgrfileitem.h"

#include "bridge/openablefileurl.h"
#include "core/util/stringutil.h"

#include <algorithm>
#include <limits>

namespace {

constexpr const char* kRemoteErrorPrefix = "Error in the other device. ";

// offset * 100 / total in 64 bits, as an int. Sizes and offsets from a peer
// may be anything: a product that does not fit in 64 bits is divided in
// floating point, and a percent outside the int range is clamped.
int32_t bytePercent(int64_t offset, int64_t total) {
    if (total == 0) {
        return 99;
    }
    int64_t scaled = 0;
    long double percent = 0;
    if (__builtin_mul_overflow(offset, int64_t{100}, &scaled)) {
        percent = static_cast<long double>(offset) * 100 / static_cast<long double>(total);
    } else {
        // Exact integer division; -1 only guards the one quotient that overflows.
        percent = total == -1 ? -static_cast<long double>(scaled)
                              : static_cast<long double>(scaled / total);
    }
    constexpr auto kMin = static_cast<long double>(std::numeric_limits<int32_t>::min());
    constexpr auto kMax = static_cast<long double>(std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(std::clamp(percent, kMin, kMax));
}

}  // namespace

TaskMgrFileItem TaskMgrFileItem::fromFile(const TransferFile& file, bool fromMe, bool taskRunning) {
    TaskMgrFileItem item;
    item.uid = file.uid;
    item.tid = file.tid;
    item.fromMe = fromMe;
    item.status = file.st.status;
    if (file.st.status < 0) {
        item.error = file.st.remote ? kRemoteErrorPrefix + file.st.error : file.st.error;
    }
    item.offset = formatFileSize(file.st.offset);
    item.total = file.total == 0 ? std::string("-") : formatFileSize(file.total);
    item.name = file.relPath();
    item.mime = file.mime;
    item.progress = bytePercent(file.st.offset, file.total);
    item.progressDesc = file.st.desc;
    item.running = file.st.status == TransferFileStatus::kRunning && taskRunning;
    item.fileUri = fromMe ? sentFileOpenUrl(file.uri) : receivedFileOpenUrl(file.save_path);
    return item;
}
