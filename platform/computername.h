#pragma once

#include <string>

namespace platform {

// The name the user gave this computer: PRETTY_HOSTNAME from /etc/machine-info
// when it is set, else the host name.
std::string computerName();

// Reads PRETTY_HOSTNAME from a machine-info text; empty when absent.
std::string prettyHostnameFromMachineInfo(const std::string& text);

}  // namespace platform
