/*
 * Maps device types to icon asset names and formats device addresses for display.
 */
#include "ui/models/devicehelpers.h"

#include "bridge/serveritem.h"
#include "bridge/servermodel.h"

QString deviceIconName(const QString& devType) {
    if (devType == QLatin1String("mac")) {
        return QStringLiteral("mac-device");
    }
    if (devType == QLatin1String("android")) {
        return QStringLiteral("android-device");
    }
    if (devType == QLatin1String("ios")) {
        return QStringLiteral("iphone-device");
    }
    if (devType == QLatin1String("win")) {
        return QStringLiteral("win-device");
    }
    return {};
}

QString deviceAddressText(const QString& ip, int32_t port) {
    if (port == ServerModel::defaultPort()) {
        return ip;
    }
    return ip + QLatin1Char(':') + QString::number(port);
}

QString deviceAddressText(const ServerItem& device) {
    return deviceAddressText(QString::fromStdString(device.ip()), device.port());
}
