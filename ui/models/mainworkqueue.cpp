#include "ui/models/mainworkqueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "ui/models/mainthread.h"

void MainWorkQueue::post(std::function<void()> job, int64_t delayMs) {
    if (delayMs <= 0) {
        postToMainThread(std::move(job));
        return;
    }
    const auto delay =
        static_cast<int>(std::min<int64_t>(delayMs, std::numeric_limits<int>::max()));
    // The timer is made on the main thread, whichever thread posts; a precise
    // timer never fires before its time.
    postToMainThread([delay, job = std::move(job)]() mutable {
        QTimer::singleShot(delay, Qt::PreciseTimer, QCoreApplication::instance(), std::move(job));
    });
}

bool MainWorkQueue::isCurrentThread() const {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}
