#pragma once

#include "ui/models/workqueue.h"

// The main thread's event loop as a work queue (the application must exist).
class MainWorkQueue : public WorkQueue {
public:
    void post(std::function<void()> job, int64_t delayMs) override;
    bool isCurrentThread() const override;
};
