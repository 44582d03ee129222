#pragma once

#include "bridge/exptransfertask.h"

#include <cstdint>
#include <functional>
#include <string>

// The blocks the interface hands to the core service. Each may be empty (an
// empty block is never called). They run on the service's threads (named
// below); each should hand its work to the interface's own thread and
// return, and none may call ServerModel::startOnUdpFailed or
// ServerModel::stop synchronously.

// The discovery server could not start: on the thread that started the service.
using OnUdpFailedBlock = std::function<void(const std::string& message)>;
// The HTTPS server could not listen: on the server's own thread.
using OnHttpFailedBlock = std::function<void(const std::string& message)>;
// A peer offered a task, now kept in the store of offers: on a server worker.
using OnRecvTaskBlock = std::function<void(const ExpTransferTask& task, int32_t fileCount)>;
// A peer answered one of this device's offers: on a server worker.
using OnRecvNotifBlock = std::function<void(const ExpTransferTask& task, bool accepted)>;
// A peer started downloading shared files: on a server worker.
using OnShareTaskCreatedBlock = std::function<void(const std::string& message)>;
// The device list changed: on the discovery thread, with the registration
// list locked, so it must not register another block.
using DevicesChangedBlock = std::function<void()>;
