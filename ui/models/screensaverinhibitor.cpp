/*
 * Talks to the screen saver service over the session bus with blocking calls. inhibit sends the
 * application's display name and the reason, then returns the cookie from the reply, which release
 * later hands back to UnInhibit.
 */
#include "ui/models/screensaverinhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QtDebug>

#include "bridge/productinfo.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
// A desktop that does not answer must not hold up the window for long.
constexpr int kCallTimeoutMs = 2000;

// The service name and the interface name are the same string, so one constant serves both.
QDBusMessage screenSaverCall(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kService, method);
}

}  // namespace

std::optional<uint32_t> ScreenSaverInhibitor::inhibit(const QString& /*type*/,
                                                      const QString& name) {
    // The service knows one kind of inhibition: the display's.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qInfo("No session bus: the display may sleep while the window is shown.");
        return std::nullopt;
    }
    QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
    call << QString::fromStdString(productDisplayName()) << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    // An error reply, a timeout and a reply without arguments all count as failure, so the caller
    // holds nothing to release.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qInfo("The screen saver service did not keep the display awake: %s",
              qPrintable(reply.errorMessage()));
        return std::nullopt;
    }
    return reply.arguments().constFirst().toUInt();
}

void ScreenSaverInhibitor::release(uint32_t id) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
    call << id;
    // The reply is ignored, so a failed release leaves nothing for the caller to retry.
    bus.call(call, QDBus::Block, kCallTimeoutMs);
}
