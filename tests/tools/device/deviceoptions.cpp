/*
 * Turns the device tool's command line into DeviceOptions in one pass, then checks how the options
 * combine. Each option that takes a value reads the next argument through a lambda that advances
 * the index, so a value is never taken for an option. Any other argument that does not start with
 * a dash is collected as a path to send. The first mistake stops parsing and leaves its text in
 * error, with options only partly filled.
 */
#include "tests/tools/device/deviceoptions.h"

#include <charconv>
#include <cstring>

namespace {

bool readNumber(const std::string& text, int32_t low, int32_t high, int32_t& value) {
    const char* end = text.data() + text.size();
    // stop == end rejects trailing characters, so "80x" fails; an out-of-range number gives an
    // error code; "0" with low 1 parses but fails the range check.
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc{} && stop == end && value >= low && value <= high;
}

// HOST:PORT, the port after the last colon.
bool readTarget(const std::string& text, PeerTarget& target) {
    // The last colon splits, so "::1:8080" gives host "::1" and port 8080; a leading colon leaves
    // no host and is refused.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    target.host = text.substr(0, colon);
    return readNumber(text.substr(colon + 1), 1, 65535, target.port);
}

// The checks that need the whole command line.
bool checkCombination(const DeviceOptions& options, std::string& error) {
    // Counted rather than compared in pairs, so any two of the three actions give the same
    // message.
    const int actions =
        (options.sendTo ? 1 : 0) + (options.sendToName ? 1 : 0) + (options.fetchFrom ? 1 : 0);
    // The chain reports only the first rule that fails.
    if (actions > 1) {
        error = "--send, --send-to-name and --fetch-shared exclude each other";
    } else if (options.fetchFrom && options.fetchInto.empty()) {
        error = "--fetch-shared needs --into DIR";
    } else if (!options.fetchFrom && !options.fetchInto.empty()) {
        error = "--into belongs to --fetch-shared";
    } else if (!options.sendTo && !options.sendToName && !options.sendPaths.empty()) {
        error = "paths belong to --send or --send-to-name";
    } else if (!options.hasAction() && !options.peerPassword.empty()) {
        error = "--peer-password belongs to --send, --send-to-name or --fetch-shared";
    } else if (!options.hasAction() && options.timeoutSeconds > 0) {
        error = "--timeout belongs to --send, --send-to-name or --fetch-shared";
    } else if (options.dumpTasks &&
               (options.hasAction() || options.resume || options.offers != OfferAnswer::Leave ||
                !options.shares.empty() || options.name || options.port || options.password ||
                options.probeRows)) {
        // name, port and password are optionals set only by their own options, so any of them
        // holding a value means the option was given alongside --dump-tasks.
        error = "--dump-tasks takes only --data";
    }
    return error.empty();
}

}  // namespace

bool parseDeviceOptions(int argc, char** argv, DeviceOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The option's value, or none (and the error) when it is missing.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            // The pre-increment steps i past the value, so the for loop's own increment lands on
            // the next option.
            return std::string(argv[++i]);
        };
        std::optional<std::string> text;
        if (arg == "--data") {
            // The assignment sits inside the test: a nullopt means value() has already written the
            // error.
            if (!(text = value())) {
                return false;
            }
            options.dataDir = *text;
        } else if (arg == "--name") {
            // A missing value leaves the field nullopt and stops parsing.
            if (!(options.name = value())) {
                return false;
            }
        } else if (arg == "--port") {
            int32_t port = 0;
            if (!(text = value())) {
                return false;
            }
            if (!readNumber(*text, 1, 65535, port)) {
                error = "--port needs a number from 1 to 65535";
                return false;
            }
            options.port = port;
        } else if (arg == "--password") {
            if (!(options.password = value())) {
                return false;
            }
        } else if (arg == "--accept-into" || arg == "--refuse") {
            // Tested before any value is read, so a second --accept-into or --refuse is an error
            // even when it repeats the first.
            if (options.offers != OfferAnswer::Leave) {
                error = "--accept-into and --refuse exclude each other";
                return false;
            }
            if (arg == "--refuse") {
                options.offers = OfferAnswer::Refuse;
            } else if ((text = value())) {
                options.offers = OfferAnswer::Accept;
                options.acceptInto = *text;
            } else {
                return false;
            }
        } else if (arg == "--share") {
            if (!(text = value())) {
                return false;
            }
            options.shares.push_back(*text);
        } else if (arg == "--send" || arg == "--fetch-shared") {
            PeerTarget target;
            if (!(text = value())) {
                return false;
            }
            if (!readTarget(*text, target)) {
                error = arg + " needs HOST:PORT";
                return false;
            }
            (arg == "--send" ? options.sendTo : options.fetchFrom) = target;
        } else if (arg == "--send-to-name") {
            if (!(options.sendToName = value())) {
                return false;
            }
        } else if (arg == "--peer-password") {
            if (!(text = value())) {
                return false;
            }
            options.peerPassword = *text;
        } else if (arg == "--into") {
            if (!(text = value())) {
                return false;
            }
            options.fetchInto = *text;
        } else if (arg == "--timeout") {
            if (!(text = value())) {
                return false;
            }
            // At most one day; the default 0, meaning no timeout, cannot be given on the command
            // line.
            if (!readNumber(*text, 1, 86400, options.timeoutSeconds)) {
                error = "--timeout needs a number of seconds";
                return false;
            }
        } else if (arg == "--resume") {
            options.resume = true;
        } else if (arg == "--probe-rows") {
            options.probeRows = true;
        } else if (arg == "--dump-tasks") {
            options.dumpTasks = true;
        } else if (arg.starts_with("-")) {
            error = "unknown option " + arg;
            return false;
        } else {
            // Paths may come before or after the action option; only checkCombination ties them to
            // --send or --send-to-name.
            options.sendPaths.push_back(arg);
        }
    }
    // Combination rules run only after the whole line is read, since an option and the one it
    // needs can come in any order.
    return checkCombination(options, error);
}

std::string deviceUsage(const char* program) {
    return std::string("usage: ") + program +
           " [--data DIR] [--name TEXT] [--port N] [--password P]\n"
           "       [--accept-into DIR | --refuse] [--share PATH]... [--resume]\n"
           "       [--send HOST:PORT | --send-to-name NAME] [--peer-password P] PATH...\n"
           "       [--fetch-shared HOST:PORT [--peer-password P] --into DIR]\n"
           "       [--timeout SECONDS] [--probe-rows]\n"
           "   or: " +
           program +
           " [--data DIR] --dump-tasks\n"
           "signals: SIGUSR1 starts every received task that can be started, SIGUSR2\n"
           "deletes every received task, SIGRTMIN+1 clears every task, SIGINT or SIGTERM\n"
           "stops the device\n";
}
