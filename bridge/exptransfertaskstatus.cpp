#include "bridge/exptransfertaskstatus.h"

int32_t ExpTransferTaskStatus::unfinished() const {
    // Counters read from disk or from a peer may be anything: wrap instead of
    // overflowing, as 32-bit arithmetic on every device does.
    const auto done = static_cast<uint32_t>(m_p.successes) + static_cast<uint32_t>(m_p.failed);
    return static_cast<int32_t>(static_cast<uint32_t>(m_p.total) - done);
}

int32_t ExpTransferTaskStatus::status() const {
    if (unfinished() >= 1) {
        return 0;
    }
    return m_p.failed >= 1 ? -1 : 1;
}
