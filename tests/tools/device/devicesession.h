#pragma once

#include "bridge/expcallbackhandler.h"
#include "bridge/expserverinfo.h"
#include "bridge/exptransfertask.h"
#include "core/server/connectionthreads.h"
#include "tests/tools/device/deviceoptions.h"
#include "tests/tools/device/mainqueue.h"
#include "tests/tools/device/rowprobe.h"
#include "tests/tools/device/taskwatcher.h"

#include <signal.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

// The signals by which a user's actions on the task list reach a running
// device.
struct TaskSignals {
    // Starts every received task that can be started.
    int resume = 0;
    // Deletes every received task, as Delete in its popup does.
    int remove = 0;
    // Clears every task, as the task list's Clear does.
    int clear = 0;

    void addTo(sigset_t& set) const {
        for (const int signal : {resume, remove, clear}) {
            sigaddset(&set, signal);
        }
    }
};

// One run of the headless device: the engine and the core service started
// through the facade as the application starts them, the offers answered
// and the action of the command line done as its interface would do them,
// and every event reported on standard output.
//
// The service's blocks and the engine's notices only post to the main
// queue; everything else runs on the thread that calls run(), except the
// refusals sent to senders, each on a thread of its own as the interface
// sends them, so a sender slow to take one holds up no other offer.
class DeviceSession {
public:
    // `stopSignals` (SIGINT, SIGTERM) and `taskSignals` must be blocked in
    // every thread before the session starts, so only run() takes them.
    DeviceSession(DeviceOptions options, sigset_t stopSignals, TaskSignals taskSignals);
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Runs the device until a stop signal, or until the action ended. The
    // exit status: 0 for a clean stop or an action whose every file is done,
    // 1 otherwise.
    int run();

private:
    bool prepare();
    bool loadEngine();
    void shareFiles();
    bool startService();
    void loop();
    void shutdown();

    void postTaskCheck();
    void onOffer(ExpTransferTask offer, int32_t fileCount);
    void onAnswer(const ExpTransferTask& task, bool accepted);
    void onTaskFinished(const TaskProgress& progress);
    void checkDevices();
    void resumeTasks();
    void removeReceivedTasks();
    void clearTasks();
    void pollSignals();

    void startAction();
    // Marks the action begun and connects to the device; none, with the
    // action ended, when that failed.
    std::optional<ExpServerInfo> beginAction(const std::string& ip, int32_t port, bool fromMe);
    void sendTo(const std::string& ip, int32_t port);
    void fetchFrom(const std::string& ip, int32_t port);
    void endAction(int32_t status, const std::string& error = {});

    DeviceOptions m_options;
    sigset_t m_signals;
    TaskSignals m_taskSignals;
    MainQueue m_main;
    TaskWatcher m_watcher;
    ExpCallBackHandler m_owner;
    // The refusals on their way to senders; joined at shutdown.
    ConnectionThreads m_refusals;

    std::atomic<bool> m_engineLoaded{false};
    std::atomic<bool> m_checkPosted{false};
    // A check of the devices is on the main queue: notices of a flood of
    // made-up devices then post no more, as the interface reads the table
    // once for many notices.
    std::atomic<bool> m_devicesCheckPosted{false};
    bool m_watching = false;
    std::optional<int> m_exitStatus;
    std::set<std::string> m_knownDevices;
    std::unique_ptr<RowProbe> m_rowProbe;

    // The action: begun once; then the task it follows.
    bool m_actionBegun = false;
    std::string m_actionTid;
    bool m_actionFromMe = false;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
};
