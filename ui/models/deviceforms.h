#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantMap>

class MainModel;

// What the device forms (add a device, System Settings) ask of C++: the
// checks and conversions of what was typed, the own record to start from,
// and saving it. Stateless; QML makes one per engine.
class DeviceForms : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int defaultPort READ defaultPort CONSTANT)

public:
    explicit DeviceForms(QObject* parent = nullptr);

    int defaultPort() const;

    Q_INVOKABLE bool isIpText(const QString& text) const;
    // The add-device form's port as a JS number: a value beyond what a
    // number holds exactly comes as the nearest one that it does. Such a
    // port is refused all the same, but a number QML cannot hold would
    // reach C++ again with another value, even another sign.
    Q_INVOKABLE qint64 devicePortFromText(const QString& text) const;
    Q_INVOKABLE bool isPortTextAccepted(const QString& text) const;
    // This device's record as stored now: "name", "port" and "pwd".
    Q_INVOKABLE QVariantMap me() const;
    // See applyServerSettings.
    Q_INVOKABLE bool applyServerSettings(const QString& name, const QString& portText,
                                         const QString& password, MainModel* mainModel) const;
};
