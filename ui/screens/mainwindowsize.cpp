/*
 * Exposes the main window's first and minimum sizes to QML. It passes the primary screen's
 * available area, or nothing when there is no screen, to the mainwindowframe functions, and reads
 * the screen again on each call.
 */
#include "ui/screens/mainwindowsize.h"

#include <QGuiApplication>
#include <QScreen>
#include <optional>

#include "ui/screens/mainwindowframe.h"

namespace {

std::optional<QRect> primaryArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? std::optional<QRect>(screen->availableGeometry()) : std::nullopt;
}

}  // namespace

MainWindowSize::MainWindowSize(QObject* parent) : QObject(parent) {}

QSize MainWindowSize::first() const {
    return mainwindowframe::firstFrame(primaryArea()).size();
}

QSize MainWindowSize::minimum() const {
    return mainwindowframe::minimumSize(primaryArea());
}
