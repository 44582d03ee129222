/*
 * Drives one run of the device tool: it writes the own device record, loads the task engine,
 * shares files, starts the peer server, then runs at most one action (send to an address, send to
 * a device found by name, or fetch shared files) while reacting to signals. Engine and server
 * callbacks mostly post their work to m_main, so task checks, offers, answers and event output are
 * handled on the thread that runs loop(). run() keeps that order and calls shutdown() on every way
 * out. loop() turns until an action ends, a timeout passes or a stop signal sets the exit status.
 */
#include "tests/tools/device/devicesession.h"

#include "bridge/expserverinfo.h"
#include "bridge/expsharefile.h"
#include "bridge/expsharefilesdb.h"
#include "bridge/servermodel.h"
#include "bridge/taskmgr.h"
#include "core/util/fileurl.h"
#include "engine/urlbookmarks.h"
#include "tests/tools/device/eventoutput.h"
#include "tests/tools/device/receiving.h"
#include "tests/tools/device/sending.h"

#include <sys/resource.h>
#include <filesystem>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr auto kLoadTimeout = 60s;
constexpr auto kListenTimeout = 30s;
// The main loop's turn: how soon signals and the action's deadline are seen.
constexpr auto kTurn = 100ms;
// Rows are also read this often, whatever the notices said.
constexpr auto kCheckEvery = 1s;

// An absolute, normalised path for a folder given on the command line; the
// folder is made when missing.
std::optional<std::string> folderOf(const std::string& path) {
    std::error_code ec;
    const fs::path folder = fs::absolute(path, ec).lexically_normal();
    if (ec) {
        return std::nullopt;
    }
    fs::create_directories(folder, ec);
    // is_directory also refuses a path that exists as a file, since create_directories cannot make
    // a folder there.
    if (!fs::is_directory(folder, ec)) {
        return std::nullopt;
    }
    std::string text = folder.string();
    // lexically_normal keeps a trailing separator, so "dl/" would still end in "/"; the size test
    // keeps the root "/" intact.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// A removal's outcome, as its block gave it.
void emitResult(JsonValue line, bool ok, const std::string& error) {
    // The caller picks the event name; this only adds the outcome fields and prints the line.
    line.setBool("ok", ok);
    line.setString("error", error);
    emitEvent(line);
}

}  // namespace

DeviceSession::DeviceSession(DeviceOptions options, sigset_t stopSignals, TaskSignals taskSignals)
    : m_options(std::move(options)), m_signals(stopSignals), m_taskSignals(taskSignals) {
    // The task signals join the stop set, so pollSignals waits on both kinds with one call.
    m_taskSignals.addTo(m_signals);
}

int DeviceSession::run() {
    // shutdown() runs on each failing path as well, so engine and server are stopped and a
    // "stopped" event is still printed before exit status 1.
    if (!prepare() || !loadEngine()) {
        shutdown();
        return 1;
    }
    if (m_options.probeRows) {
        m_rowProbe = std::make_unique<RowProbe>();
    }
    shareFiles();
    if (!startService()) {
        shutdown();
        return 1;
    }
    if (m_options.resume) {
        resumeTasks();
    }
    startAction();
    loop();
    shutdown();
    return m_exitStatus.value_or(0);
}

bool DeviceSession::prepare() {
    const std::shared_ptr<ExpServerInfo> me = ExpServerInfo::me();
    // Only the fields given on the command line change; the rest of the stored record is kept, and
    // it is saved before the server starts.
    if (m_options.name) {
        me->setName(*m_options.name);
    }
    if (m_options.port) {
        me->setPort(*m_options.port);
    }
    if (m_options.password) {
        me->setPwd(*m_options.password);
    }
    if (!ExpServerInfo::saveMe(*me)) {
        emitError("The device record could not be saved.");
        return false;
    }
    // Both folders are replaced by their absolute form, so later steps do not depend on the
    // working directory.
    for (std::string* folder : {&m_options.acceptInto, &m_options.fetchInto}) {
        if (folder->empty()) {
            continue;
        }
        const std::optional<std::string> made = folderOf(*folder);
        if (!made) {
            emitError("Cannot use the folder " + *folder);
            return false;
        }
        *folder = *made;
    }
    return true;
}

bool DeviceSession::loadEngine() {
    // Registered before globalInit, so the notice that follows the load of stored tasks is not
    // missed.
    TaskMgr::registerUICallbackWithHandler(m_owner, [this](const TaskMgrUIUpdate& update) {
        // The first reload follows the load of the stored tasks.
        if (update.op == 1) {
            // Atomic, because runUntil reads the flag while this callback sets it.
            m_engineLoaded.store(true);
        }
        postTaskCheck();
    });
    TaskMgr::globalInit();
    // Returns as soon as the load's notice has come: a whole turn here would
    // keep the server from listening for that long.
    if (!m_main.runUntil(std::chrono::steady_clock::now() + kLoadTimeout,
                         [this] { return m_engineLoaded.load(); })) {
        emitError("The engine did not load the stored tasks.");
        return false;
    }
    m_watcher.snapshot();
    m_watcher.onFinished = [this](const TaskProgress& progress) { onTaskFinished(progress); };
    // Until this is set, checks posted by the engine callback skip the watcher, so it is never
    // checked before its snapshot.
    m_watching = true;
    return true;
}

void DeviceSession::shareFiles() {
    if (m_options.shares.empty()) {
        return;
    }
    ExpShareFilesDb::setEnable(true);
    for (const std::string& path : m_options.shares) {
        std::error_code ec;
        const fs::path place = fs::absolute(path, ec).lexically_normal();
        // A missing path is reported and skipped; the remaining shares are still added.
        if (ec || !fs::exists(place, ec)) {
            emitError("No such file or folder: " + path);
            continue;
        }
        const std::string url = fileurl::fromPath(place.string());
        // A device started again with the same shares keeps one of each.
        if (!ExpShareFilesDb::isFileUriExists(url)) {
            ExpShareFilesDb::addFile(*ExpShareFile::createWithUrl(url));
        }
    }
}

bool DeviceSession::startService() {
    // All callbacks but the first post their work to m_main, so offers, answers and share requests
    // are handled on the loop's thread; the first prints its error at once.
    ServerModel::startOnUdpFailed(
        [](const std::string& message) { emitError(message); },
        [this](const std::string& message) { m_main.post([message] { emitError(message); }); },
        [this](const ExpTransferTask& offer, int32_t fileCount) {
            m_main.post([this, offer, fileCount] { onOffer(offer, fileCount); });
        },
        [this](const ExpTransferTask& task, bool accepted) {
            m_main.post([this, task, accepted] { onAnswer(task, accepted); });
        },
        [this](const std::string& message) {
            m_main.post([message] {
                JsonValue json = eventLine("share-request");
                json.setString("text", message);
                emitEvent(json);
            });
        });
    if (!ServerModel::waitUntilListening(kListenTimeout)) {
        // The server's own reason is on its way to the main queue.
        m_main.runFor(200ms);
        emitError("The peer server does not listen.");
        return false;
    }
    const std::shared_ptr<ExpServerInfo> me = ExpServerInfo::me();
    JsonValue started = eventLine("started");
    started.setInt("port", me->port());
    started.setString("uid", me->uid());
    started.setString("name", me->name());
    emitEvent(started);
    ServerModel::registerOnDevicesChangeWithHandler(
        m_owner, [this] { m_main.postOnce(m_devicesCheckPosted, [this] { checkDevices(); }); });
    return true;
}

void DeviceSession::loop() {
    auto nextCheck = std::chrono::steady_clock::now() + kCheckEvery;
    // Each turn runs posted work for up to kTurn, then reads pending signals, so a signal is seen
    // within about one turn.
    while (!m_exitStatus) {
        m_main.runFor(kTurn);
        pollSignals();
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextCheck) {
            m_watcher.check();
            nextCheck = now + kCheckEvery;
        }
        // endAction(-1) records a failure, and the next test of the loop condition ends the run.
        if (!m_exitStatus && m_deadline && now >= *m_deadline) {
            endAction(-1, "Timed out.");
        }
    }
}

void DeviceSession::shutdown() {
    // Refusal threads are joined before the owner, server and engine go away, since their work
    // posts to m_main.
    m_refusals.joinAll();
    JsonValue stopped = eventLine("stopped");
    if (m_rowProbe) {
        stopped.setInt64("max_row_read_us", m_rowProbe->longest().count());
        stopped.setInt64("p99_row_read_us", m_rowProbe->percentile99().count());
        stopped.setInt64("row_reads", m_rowProbe->reads());
        m_rowProbe.reset();
    }
    // Closed before the server and engine stop: the engine and device-change handlers were
    // registered with m_owner and capture this.
    m_owner.close();
    ServerModel::stop();
    TaskMgr::shutdown();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives the peak resident size in KiB.
    stopped.setInt64("max_rss_kib", usage.ru_maxrss);
    emitEvent(stopped);
}

void DeviceSession::postTaskCheck() {
    m_main.postOnce(m_checkPosted, [this] {
        if (m_watching) {
            m_watcher.check();
        }
    });
}

void DeviceSession::onOffer(ExpTransferTask offer, int32_t fileCount) {
    JsonValue line = taskEventLine("offer", offer.uid(), false);
    line.setInt("files", fileCount);
    line.setString("from", offer.remoteName());
    emitEvent(line);
    std::string error;
    // Leave prints only the offer event and keeps the task unanswered in the store of offers.
    switch (m_options.offers) {
        case OfferAnswer::Leave:
            return;
        case OfferAnswer::Accept:
            if (!acceptOffer(offer, m_options.acceptInto, error)) {
                emitError(error);
            }
            // The accepted event is printed even when acceptOffer failed, after the error line.
            emitEvent(taskEventLine("accepted", offer.uid(), false));
            return;
        case OfferAnswer::Refuse:
            if (!dropOffer(offer, error)) {
                emitError(error);
            }
            emitEvent(taskEventLine("refused", offer.uid(), false));
            // Telling the peer runs on a thread of m_refusals so it does not hold up the main
            // loop; a failure comes back through m_main.
            m_refusals.start([this, offer] {
                std::string failure;
                if (!tellRefusal(offer, failure)) {
                    m_main.post([failure] { emitError(failure); });
                }
            });
            return;
    }
}

void DeviceSession::onAnswer(const ExpTransferTask& task, bool accepted) {
    // The true marks this device as the sender of the answered task.
    emitEvent(taskEventLine(accepted ? "accepted" : "refused", task.uid(), true));
    if (accepted) {
        return;
    }
    // As the interface does on a refusal; the engine removes the task's row.
    removeUrlBookmarks(task.uid(), BookmarkSide::Send);
    // A refusal of the task this run sent ends the action as failed; an accepted one ends later
    // through onTaskFinished.
    if (m_actionBegun && task.uid() == m_actionTid && m_actionFromMe) {
        endAction(-1);
    }
}

void DeviceSession::onTaskFinished(const TaskProgress& progress) {
    // Both the id and the direction must match, so a task with the same id in the other direction
    // does not end the action.
    if (m_actionBegun && progress.tid == m_actionTid && progress.fromMe == m_actionFromMe) {
        endAction(progress.status);
    }
}

void DeviceSession::checkDevices() {
    for (const ServerItem& item : ServerModel::devices()) {
        const ExpServerInfo server = item.server();
        // Keyed by address, port and uid, so a device seen again at another address is reported
        // again.
        const std::string key = item.ip() + ":" + std::to_string(item.port()) + "/" + server.uid();
        if (m_knownDevices.insert(key).second) {
            JsonValue json = eventLine("device");
            json.setString("ip", item.ip());
            json.setInt("port", item.port());
            json.setString("uid", server.uid());
            json.setString("name", server.name());
            emitEvent(json);
        }
        // Only the first matching device gets the send: sendTo calls beginAction, which sets
        // m_actionBegun, so later matches fail this test.
        if (!m_actionBegun && m_options.sendToName && server.name() == *m_options.sendToName) {
            sendTo(item.ip(), item.port());
        }
    }
}

void DeviceSession::resumeTasks() {
    // What a user does with every received task whose row offers a start.
    const int32_t rows = TaskMgr::taskCount();
    for (int32_t row = 0; row < rows; ++row) {
        const std::optional<TaskMgrTaskItem> item = TaskMgr::taskAtIdx(row);
        // Rows without an item, or whose item offers no start, are left alone.
        if (item && item->startable) {
            emitEvent(taskEventLine("resumed", item->uid, item->fromMe));
            TaskMgr::startTaskWithTid(item->uid, item->fromMe);
        }
    }
}

void DeviceSession::removeReceivedTasks() {
    // Every key first: the rows move as the removals run.
    std::vector<std::string> tids;
    const int32_t rows = TaskMgr::taskCount();
    for (int32_t row = 0; row < rows; ++row) {
        const std::optional<TaskMgrTaskItem> item = TaskMgr::taskAtIdx(row);
        if (item && !item->fromMe) {
            tids.push_back(item->uid);
        }
    }
    for (const std::string& tid : tids) {
        emitEvent(taskEventLine("deleting", tid, false));
        // The removal finishes later; its outcome is posted to m_main and printed as a "deleted"
        // event with ok and error.
        TaskMgr::removeTaskWithTid(tid, false, [this, tid](bool ok, const std::string& error) {
            m_main.post(
                [tid, ok, error] { emitResult(taskEventLine("deleted", tid, false), ok, error); });
        });
    }
}

void DeviceSession::clearTasks() {
    emitEvent(eventLine("clearing"));
    TaskMgr::clearTasksTodo([this](bool ok, const std::string& error) {
        m_main.post([ok, error] { emitResult(eventLine("cleared"), ok, error); });
    });
}

void DeviceSession::pollSignals() {
    const timespec noWait{0, 0};
    int signal = 0;
    // A zero timeout only takes signals already pending, and sigtimedwait gives -1 once none is;
    // any signal of the set other than the three task signals counts as a stop.
    while ((signal = sigtimedwait(&m_signals, nullptr, &noWait)) > 0) {
        if (signal == m_taskSignals.resume) {
            resumeTasks();
            continue;
        }
        if (signal == m_taskSignals.remove) {
            removeReceivedTasks();
            continue;
        }
        if (signal == m_taskSignals.clear) {
            clearTasks();
            continue;
        }
        // Stopped before its action ended: that task did not finish here.
        m_exitStatus = m_options.hasAction() ? 1 : 0;
        return;
    }
}

void DeviceSession::startAction() {
    if (m_options.timeoutSeconds > 0) {
        // The deadline counts from here, so time for connecting and for discovery by name is part
        // of it.
        m_deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(m_options.timeoutSeconds);
    }
    if (m_options.sendTo) {
        sendTo(m_options.sendTo->host, m_options.sendTo->port);
    } else if (m_options.fetchFrom) {
        fetchFrom(m_options.fetchFrom->host, m_options.fetchFrom->port);
    } else if (m_options.sendToName) {
        // Sent once discovery names the device.
        checkDevices();
    }
}

std::optional<ExpServerInfo> DeviceSession::beginAction(const std::string& ip, int32_t port,
                                                        bool fromMe) {
    // Marked begun before connecting, so a failed connection still ends the action and discovery
    // does not try the same name again.
    m_actionBegun = true;
    m_actionFromMe = fromMe;
    std::string error;
    std::optional<ExpServerInfo> server = connectDevice(ip, port, m_options.peerPassword, error);
    if (!server) {
        endAction(-1, error);
    }
    return server;
}

void DeviceSession::sendTo(const std::string& ip, int32_t port) {
    const std::optional<ExpServerInfo> server = beginAction(ip, port, true);
    if (!server) {
        return;
    }
    std::string error;
    const std::optional<ExpTransferTask> task =
        sendTask(ip, port, *server, m_options.sendPaths, error);
    if (!task) {
        endAction(-1, error);
        return;
    }
    // Until the id is known, onTaskFinished and onAnswer cannot match this action.
    m_actionTid = task->uid();
    JsonValue line = taskEventLine("offer", task->uid(), true);
    line.setInt("files", static_cast<int32_t>(m_options.sendPaths.size()));
    line.setString("to", server->name());
    emitEvent(line);
    // fromMe() is a number; any non-zero value marks a sent task.
    TaskMgr::startTaskWithTid(task->uid(), task->fromMe() != 0);
}

void DeviceSession::fetchFrom(const std::string& ip, int32_t port) {
    const std::optional<ExpServerInfo> server = beginAction(ip, port, false);
    if (!server) {
        return;
    }
    std::string error;
    std::optional<RequestedTask> requested = requestSharedFiles(ip, port, *server, error);
    if (!requested) {
        endAction(-1, error);
        return;
    }
    m_actionTid = requested->task.uid();
    // The user's choice of folder, then the task kept and started.
    if (!chooseSaveFolder(requested->task, requested->files, m_options.fetchInto, error)) {
        emitError(error);
    }
    if (!storeReceived(requested->task, requested->files, error)) {
        emitError(error);
    }
    JsonValue line = taskEventLine("accepted", m_actionTid, false);
    line.setInt("files", requested->files.count());
    emitEvent(line);
    TaskMgr::startTaskWithTid(m_actionTid, requested->task.fromMe() != 0);
}

void DeviceSession::endAction(int32_t status, const std::string& error) {
    if (!error.empty()) {
        emitError(error);
    }
    // The first end decides: a refused task's row, on its way out, may still
    // be seen once without files, which reads as finished.
    if (!m_exitStatus) {
        // Only status 1 is success: it gives exit status 0, while -1 or any other status gives 1.
        m_exitStatus = status == 1 ? 0 : 1;
    }
}
