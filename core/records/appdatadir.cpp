#include "core/records/appdatadir.h"

#include "platform/computername.h"
#include "platform/datadirs.h"

#include <cstdlib>

std::string libraryDir() {
    return platform::libraryDir();
}

std::string appDataDir() {
    const char* overridden = std::getenv(kDataDirVariable);
    std::string dir = (overridden != nullptr && overridden[0] != '\0')
                          ? std::string(overridden)
                          : libraryDir() + "/" + kDataDirName;
    // Failures show at the first file operation inside it.
    platform::ensureDirectory(dir, 0700);
    return dir;
}

std::string localServerName() {
    return platform::computerName();
}

// Peers know the types "mac", "win", "android" and "ios" only.
std::string localServerType() {
    return "mac";
}
