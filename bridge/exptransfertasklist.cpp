/*
 * Any index out of range, negative ones included, gets a new default task, never a reference into
 * the list.
 */
#include "bridge/exptransfertasklist.h"

std::shared_ptr<ExpTransferTask> ExpTransferTaskList::get(int32_t index) const {
    if (index < 0 || index >= count()) {
        return std::make_shared<ExpTransferTask>();
    }
    return std::make_shared<ExpTransferTask>(m_p[static_cast<size_t>(index)]);
}
