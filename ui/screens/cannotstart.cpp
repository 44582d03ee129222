#include "ui/screens/cannotstart.h"

#include <cstdio>

#include "bridge/productinfo.h"

int tellCannotStart(const QString& reason) {
    const QString line =
        QString::fromStdString(productDisplayName()) + QStringLiteral(" cannot start: ") + reason;
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    // Some callers end the process at once, past the flushing of an orderly end.
    std::fflush(stderr);
    return kCannotStartExitStatus;
}
