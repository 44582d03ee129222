#pragma once

#include "bridge/exptransfertask.h"
#include "core/records/transfertask.h"

#include <cstdint>
#include <memory>
#include <vector>

// A list of tasks, in order.
class ExpTransferTaskList {
public:
    std::vector<TransferTask>& p() { return m_p; }
    const std::vector<TransferTask>& p() const { return m_p; }

    int32_t count() const { return static_cast<int32_t>(m_p.size()); }
    // Appends a copy.
    void add(const ExpTransferTask& task) { m_p.push_back(task.p()); }
    // A copy of the record at `index`; a default task when out of range.
    std::shared_ptr<ExpTransferTask> get(int32_t index) const;

private:
    std::vector<TransferTask> m_p;
};
