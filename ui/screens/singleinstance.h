#pragma once

#include <QString>
#include <optional>

namespace platform {
class InstanceLock;
}

// One running device per data folder. The device holds the folder's lock
// (platform::InstanceLock) for its whole life and answers on the session bus
// under a name made from the folder; a later start over the same folder asks
// it to raise its window and ends.
namespace singleinstance {

// The session bus name of the device running over `dataFolder`: the
// application id and a digest of the folder's canonical path, so devices over
// other folders have other names.
QString busName(const QString& dataFolder);
QString objectPath();
QString interfaceName();

// The name of the platform data entries handed over by a later start: the
// launcher's tokens that allow the running device to take the focus.
inline constexpr const char* kActivationTokenKey = "activation-token";
inline constexpr const char* kStartupIdKey = "desktop-startup-id";

// Takes `lock` on `dataFolder` for this process, before anything else reads
// the folder. Nothing: go on and start. Otherwise the exit status for main()
// after the start was handed over to the running device (0), or after the
// user was told in one line on standard error why nothing starts (1). While
// another device holds the folder, a QCoreApplication lives here for a few
// seconds: the running device may still be coming on the bus, or ending.
std::optional<int> claimDataFolder(platform::InstanceLock& lock, const QString& dataFolder,
                                   int argc, char* argv[]);

}  // namespace singleinstance
