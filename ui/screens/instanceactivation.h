#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>

class QWindow;

// The running device's side of the one-device-per-folder rule: it answers
// later starts over its data folder on the session bus and raises the
// window for them.
class InstanceActivation : public QObject {
    Q_OBJECT

public:
    explicit InstanceActivation(QObject* parent = nullptr);

    // Takes the folder's name on the session bus. False (and later starts
    // tell the user instead) when there is no session bus or the name is
    // taken.
    bool publish(const QString& dataFolder);
    // The window to raise; none yet: a request changes nothing.
    void setWindow(QWindow* window);

public slots:
    // Called over the bus by a later start, with its launcher's tokens.
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);

signals:
    // A later start asked for the window; `activationToken` may be empty.
    void activationRequested(const QString& activationToken);

private:
    void raiseWindow(const QString& activationToken);

    QPointer<QWindow> m_window;
};
