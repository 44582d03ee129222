/*
 * Runs one XDG portal file-chooser request as a chain of asynchronous D-Bus calls. open marks the
 * chooser busy and asks the portal for the FileChooser interface's version. askWithVersion then
 * subscribes to the request's Response signal and calls OpenFile, and onResponse turns the answer
 * into chosen or cancelled. Any failure along the way ends in giveUp, which emits unavailable.
 * Every ending goes through finish, which drops the subscription and clears busy.
 */
#include "ui/screens/portalfilechooser.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// How the portal names the window a chooser belongs to (only X11 windows
// can be named without asking the compositor first).
QString parentWindowOf(QQuickWindow* window) {
    if (window == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return QString();
    }
    // The window id in lowercase hex after "x11:". For example, id 0x3a00007 gives "x11:3a00007".
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

// The portal takes a folder as the bytes of its path, ending in a NUL.
QByteArray folderBytes(const QUrl& folder) {
    QByteArray bytes = folder.toLocalFile().toUtf8();
    // toUtf8 adds no terminator of its own, so the NUL is appended here. The byte array goes over
    // the bus as an array of bytes.
    bytes.append('\0');
    return bytes;
}

}  // namespace

PortalFileChooser::PortalFileChooser(QObject* parent)
    : PortalFileChooser(QDBusConnection::sessionBus(), parent) {}

PortalFileChooser::PortalFileChooser(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus) {}

void PortalFileChooser::open(QQuickWindow* window, const QString& title, bool folder,
                             const QUrl& startFolder) {
    // A second open while a request runs is ignored and emits nothing.
    if (m_busy) {
        return;
    }
    m_busy = true;
    emit busyChanged();
    m_parentWindow = parentWindowOf(window);
    m_title = title;
    m_folder = folder;
    m_startFolder = startFolder;
    if (!m_bus.isConnected()) {
        // Told on the next turn, as every other answer is.
        QTimer::singleShot(0, this, &PortalFileChooser::giveUp);
        return;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    // The watcher is a child of this object; deleteLater in the handler frees it once the reply
    // has been handled.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) {
            giveUp();
            return;
        }
        // A version that is not a number reads as 0. That still lets files be chosen, but folders
        // lead to giveUp.
        askWithVersion(reply.value().variant().toUInt());
    });
}

void PortalFileChooser::askWithVersion(uint version) {
    if (m_folder && version < kFolderVersion) {
        giveUp();
        return;
    }
    // Each request gets a fresh token, so its request path differs from earlier ones. For example,
    // the third request uses "marlquin3".
    const QString token = QStringLiteral("marlquin%1").arg(++m_requests);
    // Listened to before asking, so that a quick answer is not missed.
    listen(requestPathFor(token));
    // "multiple" lets the user pick several files; "directory" makes it a folder chooser with a
    // single answer.
    QVariantMap options{
        {QStringLiteral("handle_token"), token},
        {QStringLiteral("modal"), true},
        {QStringLiteral("multiple"), !m_folder},
        {QStringLiteral("directory"), m_folder},
    };
    if (m_startFolder.isLocalFile()) {
        options.insert(QStringLiteral("current_folder"), folderBytes(m_startFolder));
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("OpenFile"));
    call << m_parentWindow << m_title << options;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            giveUp();
            return;
        }
        // Portals older than the handle token answer on a path of their own.
        if (reply.value().path() != m_requestPath) {
            // The subscription moves to the path the portal returned; listen drops the one made
            // for the expected path.
            listen(reply.value().path());
        }
    });
}

// Example: unique name ":1.42" and token "marlquin1" give
// /org/freedesktop/portal/desktop/request/1_42/marlquin1.
QString PortalFileChooser::requestPathFor(const QString& token) const {
    QString sender = m_bus.baseService();
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

void PortalFileChooser::listen(const QString& requestPath) {
    // At most one subscription exists: the old path is dropped before the new one is stored.
    stopListening();
    m_requestPath = requestPath;
    // QDBusConnection::connect matches the signal to the slot by the slot's signature, given here
    // as a SLOT string.
    m_bus.connect(kService, m_requestPath, kRequestInterface, QStringLiteral("Response"), this,
                  SLOT(onResponse(uint, QVariantMap)));
}

void PortalFileChooser::stopListening() {
    if (m_requestPath.isEmpty()) {
        return;
    }
    m_bus.disconnect(kService, m_requestPath, kRequestInterface, QStringLiteral("Response"), this,
                     SLOT(onResponse(uint, QVariantMap)));
    m_requestPath.clear();
}

void PortalFileChooser::onResponse(uint response, const QVariantMap& results) {
    // A Response that arrives when no request is in flight is ignored.
    if (!m_busy) {
        return;
    }
    // finish runs before any signal, so a handler that opens a new request finds the chooser no
    // longer busy.
    finish();
    // 0: chosen; 1: cancelled by the user; anything else: ended otherwise.
    if (response != 0) {
        emit cancelled();
        return;
    }
    QList<QUrl> urls;
    for (const QString& uri : results.value(QStringLiteral("uris")).toStringList()) {
        const QUrl url(uri);
        // Only file URIs are kept. If none remain, the answer counts as cancelled.
        if (url.isLocalFile()) {
            urls.append(url);
        }
    }
    if (urls.isEmpty()) {
        emit cancelled();
        return;
    }
    emit chosen(urls);
}

void PortalFileChooser::giveUp() {
    finish();
    emit unavailable();
}

void PortalFileChooser::finish() {
    stopListening();
    m_busy = false;
    emit busyChanged();
}
