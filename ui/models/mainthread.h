#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <utility>

// Hands work from a core thread (a facade callback, a work queue) to the main
// thread and returns at once; it never waits for the main thread.
//
// `guard` must have been made on the main thread (copying it elsewhere is
// safe, reading the object is not): the work runs with the object only if it
// still lives when the main thread gets to it, and does nothing otherwise.
template <typename T, typename Fn>
void postToMainThread(QPointer<T> guard, Fn fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [guard = std::move(guard), fn = std::move(fn)]() mutable {
            if (T* object = guard.data()) {
                fn(object);
            }
        },
        Qt::QueuedConnection);
}

// The same for work that needs no object.
template <typename Fn>
void postToMainThread(Fn fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}
