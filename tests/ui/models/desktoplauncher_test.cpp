#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "ui/kit/messageboxstack.h"
#include "ui/models/desktoplauncher.h"
#include "ui/models/openurl.h"

using namespace Qt::StringLiterals;

namespace {

// An opener ends within this time even on a loaded machine.
constexpr int kOpenerMs = 30000;

}  // namespace

// Paths and addresses go to the desktop's opener found on PATH; when nothing
// opens them, a box shows what could not be opened. The openers here are
// scripts of the test's own, on a PATH of their own.
class DesktopLauncherTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_bin.isValid());
        m_oldPath = qgetenv("PATH");
        qputenv("PATH", m_bin.path().toUtf8());
    }

    void cleanupTestCase() { qputenv("PATH", m_oldPath); }

    void cleanup() { QFile::remove(m_bin.filePath(u"xdg-open"_s)); }

    void opensOrSaysNothingCould_data() {
        QTest::addColumn<QString>("opener");  // the script's body; empty: none on PATH
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("handed");  // what the opener got
        const QString records = u"printf '%s' \"$1\" >\"$0.got\"\n"_s;
        const QString file = u"/home/someone/Downloads/a b#1.txt"_s;
        QTest::newRow("a file that opens") << records + u"exit 0"_s << file << true << file;
        QTest::newRow("no application for the file's type")
            << records + u"exit 3"_s << file << false << file;
        QTest::newRow("the opener fails otherwise")
            << records + u"exit 4"_s << u"/home/someone/Downloads"_s << false
            << u"/home/someone/Downloads"_s;
        QTest::newRow("help in a browser")
            << records + u"exit 0"_s << u"https://marlquin.example/marlquin.html"_s << true
            << u"https://marlquin.example/marlquin.html"_s;
        QTest::newRow("no browser for help")
            << records + u"exit 3"_s << u"https://marlquin.example/marlquin.html"_s << false
            << u"https://marlquin.example/marlquin.html"_s;
        QTest::newRow("the opener is killed") << records + u"kill -9 $$"_s << file << false << file;
        QTest::newRow("no opener at all") << QString() << file << false << QString();
    }

    void opensOrSaysNothingCould() {
        QFETCH(QString, opener);
        QFETCH(QString, text);
        QFETCH(bool, opened);
        QFETCH(QString, handed);
        const QString script = m_bin.filePath(u"xdg-open"_s);
        QFile::remove(script + u".got"_s);
        if (!opener.isEmpty()) {
            QFile file(script);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write((u"#!/bin/sh\n"_s + opener + u'\n').toUtf8());
            file.close();
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        MessageBoxStack boxes;
        DesktopLauncher launcher(&boxes);
        launcher.install();
        QSignalSpy finished(&launcher, &DesktopLauncher::finished);

        // The models open through QDesktopServices; the launcher is its handler.
        openUrl(text);
        QVERIFY(finished.count() == 1 || finished.wait(kOpenerMs));
        QCOMPARE(finished.first().at(1).toBool(), opened);
        QCOMPARE(finished.first().at(0).toUrl(), urlToOpen(text));
        if (!handed.isEmpty()) {
            QFile got(script + u".got"_s);
            QVERIFY(got.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(got.readAll()), handed);
        }
        if (opened) {
            QCOMPARE(boxes.count(), 0);
            return;
        }
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.top()->icon, MessageIcon::Warning);
        QCOMPARE(boxes.top()->title, u"Nothing on this computer could open it:\n"_s + text);
    }

private:
    QTemporaryDir m_bin;
    QByteArray m_oldPath;
};

QTEST_MAIN(DesktopLauncherTest)
#include "desktoplauncher_test.moc"
