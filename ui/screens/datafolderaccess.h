#pragma once

#include <QString>
#include <optional>

// The data folder holds the device's password and keys and the records of
// every transfer, so a device runs over it only while it is the user's alone.
namespace datafolderaccess {

// Makes `dataFolder` owner-only (mode 0700) when it belongs to this user,
// creating it when it is missing. Nothing: go on and start. Otherwise the
// exit status for main() after one line on standard error has said why the
// device does not start over it (another user's folder, something that is
// no folder, a folder that cannot be made).
std::optional<int> makePrivate(const QString& dataFolder);

}  // namespace datafolderaccess
