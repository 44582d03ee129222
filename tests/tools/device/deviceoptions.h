#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Another device, as HOST:PORT on the command line.
struct PeerTarget {
    std::string host;
    int32_t port = 0;
};

// What the device does with an offered task.
enum class OfferAnswer {
    // Leaves it in the store of offers, unanswered, like an interface
    // without a message box.
    Leave,
    Accept,
    Refuse,
};

// The command line of marlquin-device.
struct DeviceOptions {
    // Empty: the usual data directory.
    std::string dataDir;
    // Written into the own record before the service starts.
    std::optional<std::string> name;
    std::optional<int32_t> port;
    std::optional<std::string> password;

    OfferAnswer offers = OfferAnswer::Leave;
    std::string acceptInto;
    std::vector<std::string> shares;

    // One of the three actions at most.
    std::optional<PeerTarget> sendTo;
    // Send to the device that discovery finds under this name.
    std::optional<std::string> sendToName;
    std::optional<PeerTarget> fetchFrom;
    std::string peerPassword;
    std::vector<std::string> sendPaths;
    std::string fetchInto;

    // Starts every received task that can be started, once the stored tasks
    // are loaded.
    bool resume = false;
    // Prints every stored task and exits; starts no server.
    bool dumpTasks = false;
    // Reads the first task row as the interface does, every few
    // milliseconds, and reports the longest read when it stops.
    bool probeRows = false;
    // For an action: gives up after this many seconds (0: never).
    int32_t timeoutSeconds = 0;

    bool hasAction() const { return sendTo || sendToName || fetchFrom; }
};

// Reads the command line; false with `error` for a mistake in it.
bool parseDeviceOptions(int argc, char** argv, DeviceOptions& options, std::string& error);
std::string deviceUsage(const char* program);
