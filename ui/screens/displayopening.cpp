/*
 * Holds Qt's log messages back while the application object is built, and turns a fatal message in
 * that time into one explanatory line and an exit. The constructor installs holdOrEnd as Qt's
 * message handler and keeps the handler it replaced. holdOrEnd adds each non-fatal message to a
 * shared list under a mutex. The destructor puts the earlier handler back and replays the list in
 * order through it, or to standard error in Qt's format when there was none.
 */
#include "ui/screens/displayopening.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "ui/screens/cannotstart.h"

namespace {

struct HeldMessage {
    QtMsgType type;
    // The context's texts are the literals of the code that logged.
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
};

std::mutex heldLock;
std::vector<HeldMessage> held;
QtMessageHandler previous = nullptr;

void holdOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Nothing was started yet that needs an orderly end.
        std::_Exit(tellCannotStart(
            QStringLiteral("no display could be opened. Start it in a desktop session, or name "
                           "a display with DISPLAY (X11) or WAYLAND_DISPLAY (Wayland).")));
    }
    const std::lock_guard lock(heldLock);
    held.push_back(
        HeldMessage{type, context.file, context.line, context.function, context.category, text});
}

}  // namespace

DisplayOpening::DisplayOpening() {
    previous = qInstallMessageHandler(holdOrEnd);
}

DisplayOpening::~DisplayOpening() {
    qInstallMessageHandler(previous);
    std::vector<HeldMessage> messages;
    {
        const std::lock_guard lock(heldLock);
        // The list is taken under the lock and replayed after the lock is released, so the earlier
        // handler runs without heldLock held.
        messages.swap(held);
    }
    for (const HeldMessage& message : messages) {
        const QMessageLogContext context(message.file, message.line, message.function,
                                         message.category);
        if (previous != nullptr) {
            previous(message.type, context, message.text);
        } else {
            std::fprintf(
                stderr, "%s\n",
                qFormatLogMessage(message.type, context, message.text).toLocal8Bit().constData());
        }
    }
}
