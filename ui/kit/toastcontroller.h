#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <optional>

class QJSEngine;
class QQmlEngine;
class QTimer;

// The toast shown: no message means that no toast is shown.
struct ToastState {
    std::optional<QString> message;
    double duration = 2.0;
};

// Holds the one short notice shown at the bottom of the window. show() may be
// called from any thread; its work always runs later on the controller's (the
// main) thread. A second show replaces the text and restarts the time.
class ToastController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool shown READ shown NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    Q_PROPERTY(double duration READ duration NOTIFY stateChanged)

public:
    // No default argument: QML would build a private instance of a default-
    // constructible singleton instead of asking create() for the shared one.
    explicit ToastController(QObject* parent);

    // The application's controller, made on first use and kept for the process.
    // It always lives on the main thread, whichever thread asked first.
    static ToastController* shared();
    static ToastController* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    Q_INVOKABLE void show(const QString& message, double duration = 2.0);

    ToastState state() const { return m_state; }
    bool shown() const { return m_state.message.has_value(); }
    QString message() const { return m_state.message.value_or(QString()); }
    double duration() const { return m_state.duration; }

signals:
    void stateChanged();

private:
    void apply(const QString& message, double duration);
    void hide();

    ToastState m_state;
    QTimer* m_hideTimer = nullptr;
};
