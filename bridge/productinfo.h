#pragma once

#include <cstdint>
#include <string>

// The product's fixed identity, shown by the interface and passed to its
// update check.
std::string productDisplayName();
std::string productVersion();
int32_t productVersionCode();
// Also the name of the data directory.
std::string productId();
