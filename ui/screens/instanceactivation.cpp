/*
 * Puts this object on the session bus so that a later start can call Activate, and raises the main
 * window in answer. publish registers the object and then claims the data folder's bus name.
 * Activate turns the caller's platform data into activationRequested, which the constructor
 * connects to raiseWindow. setWindow supplies the window, held in a QPointer so that a destroyed
 * window counts as none.
 */
#include "ui/screens/instanceactivation.h"

#include <QDBusConnection>
#include <QWindow>

#include "ui/screens/singleinstance.h"

InstanceActivation::InstanceActivation(QObject* parent) : QObject(parent) {
    connect(this, &InstanceActivation::activationRequested, this, &InstanceActivation::raiseWindow);
}

bool InstanceActivation::publish(const QString& dataFolder) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    // Only Q_SCRIPTABLE slots, here Activate, are exported. The object is registered before the
    // name is claimed, so a caller that finds the name also finds the object.
    if (!bus.registerObject(singleinstance::objectPath(), singleinstance::interfaceName(), this,
                            QDBusConnection::ExportScriptableSlots)) {
        return false;
    }
    return bus.registerService(singleinstance::busName(dataFolder));
}

void InstanceActivation::setWindow(QWindow* window) {
    m_window = window;
}

void InstanceActivation::Activate(const QVariantMap& platformData) {
    emit activationRequested(
        platformData.value(QString::fromLatin1(singleinstance::kActivationTokenKey)).toString());
}

void InstanceActivation::raiseWindow(const QString& activationToken) {
    if (m_window == nullptr) {
        return;
    }
    // Wayland lets a window take the focus with the launcher's token only;
    // Qt reads it from the environment when the window asks.
    if (!activationToken.isEmpty()) {
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    }
    // Clears only the minimized state; maximized or full-screen stay as they were.
    m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}
