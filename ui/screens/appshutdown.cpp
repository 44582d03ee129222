#include "ui/screens/appshutdown.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <chrono>

#include "bridge/expmarlquinhttpclient.h"
#include "bridge/taskmgr.h"
#include "ui/models/appcontext.h"
#include "ui/models/serialworkqueue.h"

namespace appshutdown {
namespace {

// The longest the end of the process waits for the models' work queues; a
// cancelled request ends within about a second.
constexpr std::chrono::milliseconds kWorkQueuesEndLimit{5000};

// The pipe from the signal handler to the main loop: [0] read, [1] write.
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    // Async-signal-safe; a full pipe already holds a quit request.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

void quitOnTerminationSignals() {
    if (g_signalPipe[0] >= 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0) {
        return;
    }
    auto* notifier =
        new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof(bytes)) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void stopDevice(AppContext& context) {
    // Closing the window did this already; a signal or the session's end did not.
    if (context.isMainWindowShown()) {
        context.mainWindowDisappeared();
    }
    // Stops both servers again (harmless when stopped), then the engine.
    TaskMgr::shutdown();
    // A page's request to a device ends now, not at its time limit; the
    // models' work queues end with the models, after this. The application
    // object's end waits for their threads, so none outlives main().
    ExpMarlquinHttpClient::cancelAll();
    qAddPostRoutine([] { SerialWorkQueue::waitForQueuesLetGo(kWorkQueuesEndLimit); });
}

}  // namespace appshutdown
