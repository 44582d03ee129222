#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

// Runs `fn` on a thread of its own and tells whether it returned within
// `limit`, so a call that hangs fails its test instead of the whole run. A
// call that does not return is left running: its test has failed anyway, and
// `fn` must not capture anything that dies with the test when that can happen.
inline bool finishesWithin(std::chrono::milliseconds limit, std::function<void()> fn) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([fn = std::move(fn), done] {
        fn();
        done->set_value();
    }).detach();
    return finished.wait_for(limit) == std::future_status::ready;
}
