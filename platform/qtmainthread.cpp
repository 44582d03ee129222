// What this file assumes of Qt, checked against Qt 6.4 alone. Another
// version must be checked against this list, then the version below
// changed; until then it fails the build, not a device at its exit.
//
// 1. Without a QCoreApplication, the first thread that makes a QObject or
//    asks for QThread::currentThread() becomes Qt's main thread for good.
// 2. Qt's plugin loader moves each plugin object it makes, on whatever
//    thread, to its main thread; the plugins are destroyed at exit.
// 3. Objects a thread makes and destroys itself (the thumbnails' files,
//    readers and writers) are safe however soon that thread ends.
#include <QtGlobal>

static_assert(QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0),
              "Qt's main thread is checked against Qt 6.4 only: see the list above");

#include "platform/qtmainthread.h"

#include <QCoreApplication>
#include <QThread>

#include <unistd.h>
#include <atomic>

namespace platform {
namespace {

std::atomic<bool> g_claimed{false};

bool onMainThread() {
    return ::gettid() == ::getpid();
}

}  // namespace

bool claimQtMainThread() {
    if (!onMainThread()) {
        return false;
    }
    QThread::currentThread();
    g_claimed.store(true, std::memory_order_release);
    return true;
}

bool imageCodeUsableHere(std::string* error) {
    if (g_claimed.load(std::memory_order_acquire) || claimQtMainThread() ||
        QCoreApplication::instance() != nullptr) {
        return true;
    }
    if (error != nullptr) {
        *error = "Qt's main thread is not claimed: claim it on the main thread first";
    }
    return false;
}

}  // namespace platform
