#pragma once

#include "core/store/transfertaskdb.h"
#include "engine/taskkey.h"

// The task store of a key's direction.
inline TransferTaskDb taskStoreOf(const TaskKey& key) {
    return TransferTaskDb(key.isFromMe ? TransferTaskDb::Direction::Send
                                       : TransferTaskDb::Direction::Receive);
}
