#pragma once

#include <compare>
#include <string>

// The key of a task everywhere in the engine. A task this device sends and a
// task it receives may carry the same id; they are two keys and two rows.
//
// Ordered by id as a byte string (unsigned bytes, a prefix first), then
// received before sent.
struct TaskKey {
    std::string tid;
    bool isFromMe = false;

    auto operator<=>(const TaskKey&) const = default;
    bool operator==(const TaskKey&) const = default;
};
