#pragma once

#include "core/records/transfertask.h"

#include <cstdint>
#include <utility>

// The counters of a task and the state derived from them. The record's
// `remote` flag and `error` text are not exposed.
class ExpTransferTaskStatus {
public:
    ExpTransferTaskStatus() = default;
    explicit ExpTransferTaskStatus(TransferTaskStatus record) : m_p(std::move(record)) {}

    TransferTaskStatus& p() { return m_p; }
    const TransferTaskStatus& p() const { return m_p; }

    int32_t total() const { return m_p.total; }
    void setTotal(int32_t total) { m_p.total = total; }
    int32_t failed() const { return m_p.failed; }
    void setFailed(int32_t failed) { m_p.failed = failed; }
    int32_t successes() const { return m_p.successes; }
    void setSuccesses(int32_t successes) { m_p.successes = successes; }

    // Files neither done nor failed.
    int32_t unfinished() const;
    // 0 while a file is unfinished; then -1 when any failed, else 1.
    int32_t status() const;

private:
    TransferTaskStatus m_p;
};
