/*
 * Feeds each row's bytes to both shownName and shownMessage and expects the same text from each,
 * then checks that shownName alone cuts a very long input to its limit with an ellipsis at the
 * end.
 */
#include <QTest>

#include <string>

#include "core/util/shorttext.h"
#include "ui/models/showntext.h"

// What a text item is given of a peer's name or message: nothing in it acts
// instead of showing, bytes that are no UTF-8 show as replacement marks, and
// it is cut to its length.
class ShownTextTest : public QObject {
    Q_OBJECT

private slots:
    void namesShowEveryCharacterAsACharacter_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        // U+FFFD, the mark that each control, formatting character or undecodable byte is expected
        // to become.
        const QString mark(QChar(0xFFFD));
        QTest::newRow("plain name") << QByteArray("report.pdf") << QStringLiteral("report.pdf");
        // ESC and BEL each become one mark, while the printable rest of the escape sequence stays
        // as plain text.
        QTest::newRow("escape and bell")
            << QByteArray("a\x1b[2Jb\x07")
            << QStringLiteral("a") + mark + QStringLiteral("[2Jb") + mark;
        QTest::newRow("line break and tab")
            << QByteArray("a\nb\tc")
            << QStringLiteral("a") + mark + QStringLiteral("b") + mark + QStringLiteral("c");
        // The override is three UTF-8 bytes but one character, so it yields a single mark and not
        // three.
        QTest::newRow("right-to-left override")
            << QByteArray("photo\xe2\x80\xaegnp.exe")
            << QStringLiteral("photo") + mark + QStringLiteral("gnp.exe");
        // Each of the two invalid bytes gets its own mark. The literal is split so that "b" is not
        // read as one more hex digit of the escape before it.
        QTest::newRow("invalid UTF-8") << QByteArray(
                                              "a\xff\xfe"
                                              "b")
                                       << QStringLiteral("a") + mark + mark + QStringLiteral("b");
        // A valid two-byte sequence decodes to é and is kept, so only controls and bad bytes are
        // marked.
        QTest::newRow("other scripts")
            << QByteArray("\xc3\xa9t\xc3\xa9") << QStringLiteral("\u00e9t\u00e9");
    }
    void namesShowEveryCharacterAsACharacter() {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        // The string_view is built from data and size, so every byte of the row reaches both
        // functions.
        QCOMPARE(shownName(std::string_view(name.constData(), static_cast<size_t>(name.size()))),
                 shown);
        QCOMPARE(shownMessage(std::string_view(name.constData(), static_cast<size_t>(name.size()))),
                 shown);
    }

    void aLongNameOfControlsIsCutToItsLength() {
        // Each ESC becomes one mark, so ten times the limit must be cut. The result is exactly
        // kMaxShownNameChars long, still starts with a mark and ends in U+2026, the ellipsis.
        const QString shown = shownName(std::string(10 * kMaxShownNameChars, '\x1b'));
        QCOMPARE(shown.size(), static_cast<qsizetype>(kMaxShownNameChars));
        QCOMPARE(shown.front(), QChar(0xFFFD));
        QCOMPARE(shown.back(), QChar(0x2026));
    }
};

QTEST_GUILESS_MAIN(ShownTextTest)
#include "showntext_test.moc"
