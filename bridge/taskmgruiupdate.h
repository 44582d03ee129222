#pragma once

#include "engine/uiupdate.h"

#include <cstdint>

// One change notice of the task list as the interface receives it:
// op 1 reload every row; op 2 rows `idx` .. `idx` + `count` - 1 changed
// (task rows when `rootIdx` is -1, else file rows of task row `rootIdx`);
// op 3 task row `idx` was removed and the later rows moved up.
struct TaskMgrUIUpdate {
    int32_t op = 0;
    int32_t rootIdx = 0;
    int32_t idx = 0;
    int32_t count = 0;

    static TaskMgrUIUpdate from(const UIUpdate& update) {
        return {update.op, update.rootIdx, update.idx, update.count};
    }

    bool operator==(const TaskMgrUIUpdate&) const = default;
};
