#pragma once

#include <functional>
#include <string>

#include "bridge/servermodelblocks.h"

// The facade calls through which the application runs the core service and
// starts tasks. The application uses the facade's own (facade()); tests put
// recorders in their place, so no test has to open the device's sockets.
struct CoreService {
    // ServerModel::startOnUdpFailed with the main model's five blocks.
    std::function<void(OnUdpFailedBlock, OnHttpFailedBlock, OnRecvTaskBlock, OnRecvNotifBlock,
                       OnShareTaskCreatedBlock)>
        start;
    // ServerModel::stop.
    std::function<void()> stop;
    // TaskMgr::startTaskWithTid.
    std::function<void(const std::string& tid, bool isFromMe)> startTask;

    static CoreService facade();
};
