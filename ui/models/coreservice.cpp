/*
 * Builds the CoreService that calls the real ServerModel and TaskMgr functions.
 */
#include "ui/models/coreservice.h"

#include "bridge/servermodel.h"
#include "bridge/taskmgr.h"

CoreService CoreService::facade() {
    return CoreService{&ServerModel::startOnUdpFailed, &ServerModel::stop,
                       &TaskMgr::startTaskWithTid};
}
