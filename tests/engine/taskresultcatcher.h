#pragma once

#include "engine/taskremove.h"

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

// What a removal or clear hands to its block.
struct TaskResult {
    bool ok = false;
    std::string error;
};

// Collects the result a removal or clear hands to its block.
class TaskResultCatcher {
public:
    TaskResultFn fn() {
        return [promise = m_promise](bool ok, const std::string& error) {
            promise->set_value(TaskResult{ok, error});
        };
    }
    // None when no result came within `limit`.
    std::optional<TaskResult> wait(std::chrono::seconds limit = std::chrono::seconds(20)) {
        if (m_future.wait_for(limit) != std::future_status::ready) {
            return std::nullopt;
        }
        return m_future.get();
    }

private:
    std::shared_ptr<std::promise<TaskResult>> m_promise =
        std::make_shared<std::promise<TaskResult>>();
    std::future<TaskResult> m_future = m_promise->get_future();
};
