#pragma once

#include "core/store/transfertaskdb.h"
#include "engine/taskkey.h"

// The direction of a key: its store's, and its bookmarks' side.
inline TransferTaskDb::Direction directionOf(const TaskKey& key) {
    return key.isFromMe ? TransferTaskDb::Direction::Send : TransferTaskDb::Direction::Receive;
}

// The task store of a key's direction.
inline TransferTaskDb taskStoreOf(const TaskKey& key) {
    return TransferTaskDb(directionOf(key));
}
