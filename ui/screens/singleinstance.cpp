/*
 * Keeps one running device per data folder. The first start takes the folder's lock and goes on; a
 * later start asks the holder over the session bus to raise its window, then ends. The bus name,
 * object path and interface come from the application id, and the name also carries a digest of
 * the folder. Within a deadline, claimDataFolder retries both the bus call and the lock, and
 * returns main's exit status when this start should not go on.
 */
#include "ui/screens/singleinstance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>
#include <QVariantMap>
#include <cstdio>

#include "bridge/productinfo.h"
#include "platform/instancelock.h"
#include "ui/screens/appidentity.h"
#include "ui/screens/cannotstart.h"

namespace singleinstance {
namespace {

// How long a later start waits for the running device to answer: it may be
// starting (not on the bus yet) or ending (its lock not yet released).
constexpr int kWaitForRunningDeviceMs = 5000;
// The pause between attempts. Within the 5000 ms deadline this allows about fifty rounds, fewer
// when the calls themselves take time.
constexpr int kRetryPauseMs = 100;
// A device whose window is busy must not keep a later start waiting long.
constexpr int kCallTimeoutMs = 2000;

// Passes on this start's launcher tokens from the environment, each one only when set, under the
// keys the running device reads.
QVariantMap platformData() {
    QVariantMap data;
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (!token.isEmpty()) {
        data.insert(QString::fromLatin1(kActivationTokenKey), token);
    }
    const QString startupId = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    if (!startupId.isEmpty()) {
        data.insert(QString::fromLatin1(kStartupIdKey), startupId);
    }
    return data;
}

bool askToRaise(QDBusConnection& bus, const QString& dataFolder) {
    QDBusMessage call = QDBusMessage::createMethodCall(busName(dataFolder), objectPath(),
                                                       interfaceName(), QStringLiteral("Activate"));
    call << platformData();
    // No bus activation: when no device owns the name, the call fails at once instead of starting
    // something.
    call.setAutoStartService(false);
    // Only a reply message counts as handled; an error reply or a timeout does not.
    return bus.call(call, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

int tell(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    return 1;
}

}  // namespace

QString busName(const QString& dataFolder) {
    QFileInfo folder(dataFolder);
    // A folder that does not exist yet has no canonical path, so its absolute path is used
    // instead.
    const QString path = folder.canonicalFilePath().isEmpty() ? folder.absoluteFilePath()
                                                              : folder.canonicalFilePath();
    const QByteArray digest =
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return applicationId() + QStringLiteral(".Instance_") + QString::fromLatin1(digest);
}

QString objectPath() {
    // Example: an application id "a.b.c" gives the path "/a/b/c".
    return QLatin1Char('/') + applicationId().replace(QLatin1Char('.'), QLatin1Char('/'));
}

QString interfaceName() {
    return applicationId() + QStringLiteral(".Instance");
}

std::optional<int> claimDataFolder(platform::InstanceLock& lock, const QString& dataFolder,
                                   int argc, char* argv[]) {
    using Result = platform::InstanceLock::Result;
    const std::string folder = dataFolder.toStdString();
    Result result = lock.acquire(folder);
    if (result == Result::Acquired) {
        return std::nullopt;
    }
    if (result == Result::Failed) {
        return tellCannotStart(QString::fromStdString(lock.lastErr()));
    }

    // Only the session bus is used here: no display, no device, no store.
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDeadlineTimer deadline(kWaitForRunningDeviceMs);
    for (;;) {
        if (bus.isConnected() && askToRaise(bus, dataFolder)) {
            return 0;
        }
        // The running device may have just ended: then this start goes on.
        result = lock.acquire(folder);
        if (result == Result::Acquired) {
            return std::nullopt;
        }
        if (result == Result::Failed) {
            return tellCannotStart(QString::fromStdString(lock.lastErr()));
        }
        // Without a bus no answer can come, so the loop stops at once. Otherwise it stops when the
        // deadline passes.
        if (!bus.isConnected() || deadline.hasExpired()) {
            break;
        }
        QThread::msleep(kRetryPauseMs);
    }
    // Reached when the folder is held by a device that did not answer in time, or when there is no
    // bus to ask it on.
    return tell(QString::fromStdString(productDisplayName()) +
                QStringLiteral(" is already running with the data folder %1; set "
                               "MARLQUIN_DATA_DIR to run another device.")
                    .arg(dataFolder));
}

}  // namespace singleinstance
