// One headless device for end-to-end tests and benchmarks: the engine and
// the core service started through the facade as the application starts
// them, offers answered and tasks sent or requested as its interface would
// do it, and one JSON line on standard output per event ("started",
// "offer", "accepted", "refused", "progress", "done", "error", and
// "device", "resumed", "deleting", "deleted", "clearing", "cleared",
// "share-request", "stopped").
//
// Without an action it runs until SIGINT or SIGTERM. As a user would on the
// task list: SIGUSR1 starts every received task that can be started,
// SIGUSR2 deletes every received task, SIGRTMIN+1 clears every task (a
// signal nothing else sends, as a closing terminal sends SIGHUP); a
// deletion or clearing reports its request at once and its result when it
// is known.
// With --send, --send-to-name or --fetch-shared it ends when that task has
// finished: 0 when every file is done, 1 otherwise. See deviceUsage() for
// options.
//
// It broadcasts for discovery: run it only inside a network namespace made
// for the purpose. At its exit it checks that nothing writes the memory
// freed meanwhile (tests/support/exitheapwatch.h): status 99 if something does.

#include "tests/tools/device/deviceoptions.h"
#include "tests/tools/device/devicesession.h"
#include "tests/tools/device/taskdump.h"

#include "tests/support/exitheapwatch.h"

#include "core/records/appdatadir.h"

#include <signal.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(deviceUsage(argv[0]).c_str(), stdout);
        return 0;
    }
    DeviceOptions options;
    std::string error;
    if (!parseDeviceOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), deviceUsage(argv[0]).c_str());
        return 2;
    }
    // Blocked before any thread starts, so only the session takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    const TaskSignals taskSignals{.resume = SIGUSR1, .remove = SIGUSR2, .clear = SIGRTMIN + 1};
    sigset_t blocked = stopSignals;
    taskSignals.addTo(blocked);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);

    if (!options.dataDir.empty()) {
        std::error_code ec;
        const std::filesystem::path dir = std::filesystem::absolute(options.dataDir, ec);
        setenv(kDataDirVariable, dir.c_str(), 1);
    }
    int status = 0;
    if (options.dumpTasks) {
        status = dumpTasks();
    } else {
        DeviceSession session(std::move(options), stopSignals, taskSignals);
        status = session.run();
    }
    // What is left ends with the process (Qt's plugins among it), after the
    // threads that used it.
    armExitHeapWatch();
    return status;
}
