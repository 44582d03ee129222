/*
 * Checks parseCommandLine on argument lists that begin with the program path. Each row gives
 * whether the program should go on to run, its exit status, and the start of what it would write
 * to stdout and stderr; an empty expected text means that stream must stay empty.
 */
#include <QTest>

#include "bridge/productinfo.h"
#include "ui/screens/commandline.h"

// The command line, read before the application object exists.
class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void outcome_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("run");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outStart");
        QTest::addColumn<QString>("errStart");

        // Every message that mentions usage ends with this text; rows compare only starts.
        const QString usage = QStringLiteral("Usage: marlquin [options]\n");
        // Built from the product information, so the row follows whatever name and version those
        // functions give.
        const QString version =
            QString::fromStdString(productDisplayName() + " " + productVersion() + "\n");
        const auto args = [](std::initializer_list<const char*> words) {
            // The first entry stands for the program itself, as in argv.
            QStringList list{QStringLiteral("/usr/bin/marlquin")};
            for (const char* word : words) {
                list << QString::fromUtf8(word);
            }
            return list;
        };
        QTest::newRow("nothing") << args({}) << true << 0 << QString() << QString();
        // Qt's own display options, with their values, are let through and the program runs.
        QTest::newRow("Qt's display options")
            << args({"-platform", "xcb", "-reverse", "-qwindowtitle", "x"}) << true << 0
            << QString() << QString();
        QTest::newRow("--help") << args({"--help"}) << false << 0 << usage << QString();
        QTest::newRow("-h") << args({"-h"}) << false << 0 << usage << QString();
        QTest::newRow("--version") << args({"--version"}) << false << 0 << version << QString();
        QTest::newRow("-v") << args({"-v"}) << false << 0 << version << QString();
        QTest::newRow("unknown option")
            << args({"--bogus"}) << false << 2 << QString()
            << QStringLiteral("marlquin: Unknown option 'bogus'.\n") + usage;
        // --help does not stop the check of the options after it: the unknown -x still gives
        // status 2.
        QTest::newRow("unknown option after --help")
            << args({"--help", "-x"}) << false << 2 << QString()
            << QStringLiteral("marlquin: Unknown option 'x'.\n") + usage;
        QTest::newRow("argument") << args({"notes.txt"}) << false << 2 << QString()
                                  << QStringLiteral(
                                         "marlquin: unexpected argument 'notes.txt'.\n") +
                                         usage;
        // -platform takes a value; with none the line is refused with status 2.
        QTest::newRow("option without its value")
            << args({"-platform"}) << false << 2 << QString()
            << QStringLiteral("marlquin: Missing value after '-platform'.\n") + usage;
    }

    void outcome() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, run);
        QFETCH(int, status);
        QFETCH(QString, outStart);
        QFETCH(QString, errStart);

        const CommandLineOutcome outcome = parseCommandLine(arguments);
        QCOMPARE(outcome.run, run);
        QCOMPARE(outcome.exitStatus, status);
        QVERIFY2(outcome.out.startsWith(outStart), qPrintable(outcome.out));
        QVERIFY2(outcome.err.startsWith(errStart), qPrintable(outcome.err));
        // startsWith alone accepts anything for an empty prefix; these two comparisons make an
        // empty expectation mean no output.
        QCOMPARE(outcome.out.isEmpty(), outStart.isEmpty());
        QCOMPARE(outcome.err.isEmpty(), errStart.isEmpty());
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "commandline_test.moc"
