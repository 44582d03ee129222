#include "bridge/productinfo.h"

#include "core/records/appdatadir.h"

std::string productDisplayName() {
    return "Quorvane Marlquin";
}

std::string productVersion() {
    return "3.1.1";
}

int32_t productVersionCode() {
    return 1;
}

std::string productId() {
    return kDataDirName;
}
