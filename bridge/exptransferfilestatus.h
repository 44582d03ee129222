#pragma once

#include "core/records/transferfile.h"

#include <cstdint>
#include <string>
#include <utility>

// The state of one file of a task. The record's `remote` flag and `desc`
// are not exposed but travel with it wherever p() goes.
class ExpTransferFileStatus {
public:
    ExpTransferFileStatus() = default;
    explicit ExpTransferFileStatus(TransferFileStatus record) : m_p(std::move(record)) {}

    TransferFileStatus& p() { return m_p; }
    const TransferFileStatus& p() const { return m_p; }

    // 0 unfinished, 1 done, -1 failed.
    int32_t status() const { return m_p.status; }
    void setStatus(int32_t status) { m_p.status = status; }
    int64_t offset() const { return m_p.offset; }
    void setOffset(int64_t offset) { m_p.offset = offset; }
    std::string error() const { return m_p.error; }
    void setError(std::string error) { m_p.error = std::move(error); }

private:
    TransferFileStatus m_p;
};
