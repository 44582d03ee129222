#pragma once

#include <string>

// The user's folder for application data.
std::string libraryDir();

// This device's data directory, made (mode 0700) when it is missing, so a
// folder deleted while the program runs comes back on next use. The variable
// MARLQUIN_DATA_DIR replaces the whole path (tests, two devices on one machine).
std::string appDataDir();

// The default name and type of this device.
std::string localServerName();
std::string localServerType();

// The name of the data directory in the user's folder for application data;
// it is also the product id.
inline constexpr const char* kDataDirName = "quorvane_marlquin_win";

// The variable that overrides the data directory.
inline constexpr const char* kDataDirVariable = "MARLQUIN_DATA_DIR";
