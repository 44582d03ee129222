/*
 * Keeps the current toast's text and duration and clears them when a single-shot timer fires. show
 * queues apply onto the controller's thread. apply stores the state and restarts the timer, and
 * the timer's timeout calls hide to empty the state.
 */
#include "ui/kit/toastcontroller.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>

ToastController::ToastController(QObject* parent) : QObject(parent), m_hideTimer(new QTimer(this)) {
    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer, &QTimer::timeout, this, &ToastController::hide);
}

ToastController* ToastController::shared() {
    static ToastController* const instance = [] {
        auto* controller = new ToastController(nullptr);
        QCoreApplication* app = QCoreApplication::instance();
        // A controller first built off the main thread is moved there. If no application exists
        // yet, it stays on the thread that built it.
        if (app != nullptr && controller->thread() != app->thread()) {
            controller->moveToThread(app->thread());
        }
        return controller;
    }();
    return instance;
}

ToastController* ToastController::create(QQmlEngine*, QJSEngine*) {
    ToastController* controller = shared();
    QJSEngine::setObjectOwnership(controller, QJSEngine::CppOwnership);
    return controller;
}

void ToastController::show(const QString& message, double duration) {
    QPointer<ToastController> self(this);
    // The call is queued even on the main thread, so the state changes only after the caller
    // returns. The QPointer drops the call if the controller is gone by then.
    QMetaObject::invokeMethod(
        this,
        [self, message, duration] {
            if (!self.isNull()) {
                self->apply(message, duration);
            }
        },
        Qt::QueuedConnection);
}

void ToastController::apply(const QString& message, double duration) {
    m_state = ToastState{message, duration};
    emit stateChanged();
    // Restarting drops the earlier toast's hide.
    const double ms = std::isfinite(duration) ? std::clamp(duration * 1000.0, 0.0, 2.0e9) : 0.0;
    m_hideTimer->start(static_cast<int>(std::lround(ms)));
}

void ToastController::hide() {
    m_state = ToastState{};
    emit stateChanged();
}
