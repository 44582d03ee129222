#pragma once

#include "core/threading/callbacklist.h"

#include <cstdint>
#include <functional>

// A change of the task list that the interface should show. Notices carry
// only row numbers, as the table stood when the notice was posted; the
// interface reads the rows again through the facade.
struct UIUpdate {
    static constexpr int32_t kReloadAll = 1;
    static constexpr int32_t kRowsChanged = 2;
    static constexpr int32_t kTaskRowRemoved = 3;

    int32_t op = kReloadAll;
    // -1: the rows named are task rows; otherwise the task row whose file rows are named.
    int32_t rootIdx = 0;
    int32_t idx = 0;    // first row named
    int32_t count = 0;  // rows named from idx on

    // The five forms the engine emits.
    static UIUpdate reloadAll() { return {kReloadAll, 0, 0, 0}; }
    static UIUpdate taskRowChanged(int32_t row) { return {kRowsChanged, -1, row, 1}; }
    static UIUpdate fileRowChanged(int32_t row, int32_t file) {
        return {kRowsChanged, row, file, 1};
    }
    static UIUpdate allFileRowsChanged(int32_t row, int32_t fileCount) {
        return {kRowsChanged, row, 0, fileCount};
    }
    static UIUpdate taskRowRemoved(int32_t row) { return {kTaskRowRemoved, -1, row, 1}; }

    bool operator==(const UIUpdate&) const = default;
};

using UIUpdateCallback = std::function<void(UIUpdate)>;
using UIUpdateCallbackList = CallBackList<UIUpdateCallback>;
