#pragma once

#include <QCoreApplication>
#include <QTest>

#include "tests/support/datadirguard.h"
#include "tests/support/privatenetwork.h"

// main() of a QtTest binary whose tests talk to peers or start the core
// service: the process moves into a network namespace of its own before
// anything starts (nothing it sends can leave it) and keeps its data in a
// fresh data directory for its whole run.
#define MARLQUIN_QTEST_PRIVATE_NETWORK_MAIN(TestObject) \
    int main(int argc, char* argv[]) {                  \
        privatenetwork::enter();                        \
        DataDirGuard dataDir;                           \
        QCoreApplication app(argc, argv);               \
        TestObject test;                                \
        return QTest::qExec(&test, argc, argv);         \
    }

// Ends the current test unless the process runs in its own namespace: a
// skip with the reason, or a failure under CI.
#define MARLQUIN_QREQUIRE_PRIVATE_NETWORK()                                                      \
    do {                                                                                         \
        if (!privatenetwork::isActive()) {                                                       \
            if (privatenetwork::requiredByCi()) {                                                \
                QFAIL(qPrintable(QStringLiteral("CI=true needs a private network namespace: ") + \
                                 QString::fromStdString(privatenetwork::unavailableReason())));  \
            }                                                                                    \
            QSKIP(qPrintable(QStringLiteral("no private network namespace: ") +                  \
                             QString::fromStdString(privatenetwork::unavailableReason())));      \
        }                                                                                        \
    } while (0)
