/*
 * Gives the device forms in QML their checks and helpers as a stateless singleton, forwarding to
 * formchecks, ServerModel, ExpServerInfo and applyServerSettings. Only devicePortFromText alters a
 * result: it clamps the parsed port into the range a JS number holds exactly, so the value keeps
 * its sign on the way to QML and back.
 */
#include "ui/models/deviceforms.h"

#include <algorithm>

#include "bridge/expserverinfo.h"
#include "bridge/servermodel.h"
#include "ui/models/formchecks.h"
#include "ui/models/serversettings.h"

DeviceForms::DeviceForms(QObject* parent) : QObject(parent) {}

int DeviceForms::defaultPort() const {
    return ServerModel::defaultPort();
}

bool DeviceForms::isIpText(const QString& text) const {
    return formchecks::isIpText(text);
}

qint64 DeviceForms::devicePortFromText(const QString& text) const {
    // Number.MAX_SAFE_INTEGER.
    constexpr qint64 kLargestExact = (qint64{1} << 53) - 1;
    // For example, a parsed 2^60 comes back as 2^53 - 1, still far out of port range. A large
    // negative value keeps its sign the same way.
    return std::clamp(formchecks::devicePortFromText(text), -kLargestExact, kLargestExact);
}

bool DeviceForms::isPortTextAccepted(const QString& text) const {
    return formchecks::isPortTextAccepted(text);
}

QVariantMap DeviceForms::me() const {
    const std::shared_ptr<ExpServerInfo> me = ExpServerInfo::me();
    return {
        {QStringLiteral("name"), QString::fromStdString(me->name())},
        {QStringLiteral("port"), me->port()},
        {QStringLiteral("pwd"), QString::fromStdString(me->pwd())},
    };
}

bool DeviceForms::applyServerSettings(const QString& name, const QString& portText,
                                      const QString& password, MainModel* mainModel) const {
    return ::applyServerSettings(name, portText, password, mainModel);
}
