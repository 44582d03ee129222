/*
 * Fixed identity values: the version text comes from a build macro and the id is the data
 * directory's name.
 */
#include "bridge/productinfo.h"

#include "core/records/appdatadir.h"

std::string productDisplayName() {
    return "Quorvane Marlquin";
}

std::string productVersion() {
    return MARLQUIN_VERSION;
}

int32_t productVersionCode() {
    return 1;
}

std::string productId() {
    return kDataDirName;
}
