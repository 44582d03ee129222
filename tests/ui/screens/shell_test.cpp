/*
 * Checks the shell's pieces that need no window of their own: the main window's first frame and
 * minimum size for a given screen area, the light and dark named colour sets and how they reach
 * the kit's Theme, dark palette detection, the application icon and desktop file name, and
 * bringing a window back when a later start activates the running instance. Each test calls the
 * code directly with fixed inputs.
 */
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <optional>

#include "ui/kit/theme.h"
#include "ui/screens/appidentity.h"
#include "ui/screens/assetcolors.h"
#include "ui/screens/instanceactivation.h"
#include "ui/screens/mainwindowframe.h"

// The shell's look and window frame, without a window.
class ShellTest : public QObject {
    Q_OBJECT

private slots:
    void firstFrame_data() {
        QTest::addColumn<std::optional<QRect>>("area");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<QSize>("minimum");
        // Expected frames centre a 1000 by 650 window in the available area: for 1440 by 876 at
        // the origin, x = (1440 - 1000) / 2 = 220 and y = (876 - 650) / 2 = 113; with the area
        // starting at y 25, y = 25 + 112 = 137.
        QTest::newRow("screen") << std::optional<QRect>(QRect(0, 0, 1440, 876))
                                << QRect(220, 113, 1000, 650) << QSize(850, 600);
        QTest::newRow("panel at the top") << std::optional<QRect>(QRect(0, 25, 1440, 875))
                                          << QRect(220, 137, 1000, 650) << QSize(850, 600);
        // On a second screen the offsets add to its origin: 1920 + 140 = 2060.
        QTest::newRow("second screen") << std::optional<QRect>(QRect(1920, 0, 1280, 1024))
                                       << QRect(2060, 187, 1000, 650) << QSize(850, 600);
        // A screen scaled up (high DPI) offers fewer points than the first size:
        // the window takes what there is and keeps the minimum where it fits.
        QTest::newRow("lower than the window") << std::optional<QRect>(QRect(0, 32, 1280, 688))
                                               << QRect(140, 51, 1000, 650) << QSize(850, 600);
        // When the area is smaller than 1000 by 650 the frame is the whole area; the 850 by 600
        // minimum holds while it fits and shrinks to the area below that.
        QTest::newRow("smaller than the window") << std::optional<QRect>(QRect(0, 0, 900, 620))
                                                 << QRect(0, 0, 900, 620) << QSize(850, 600);
        QTest::newRow("smaller than the minimum") << std::optional<QRect>(QRect(0, 27, 800, 573))
                                                  << QRect(0, 27, 800, 573) << QSize(800, 573);
        // With no screen area the window is centred on the origin.
        QTest::newRow("no screen")
            << std::optional<QRect>() << QRect(-500, -325, 1000, 650) << QSize(850, 600);
    }

    void firstFrame() {
        QFETCH(std::optional<QRect>, area);
        QFETCH(QRect, expected);
        QFETCH(QSize, minimum);
        QCOMPARE(mainwindowframe::firstFrame(area), expected);
        QCOMPARE(mainwindowframe::minimumSize(area), minimum);
    }

    void everyNamedColourHasItsRecord() {
        AssetColors colors(nullptr);
        // Each name pairs with the getter that should return the same colour, through a pointer to
        // member.
        const struct {
            const char* name;
            QColor (AssetColors::*read)() const;
        } records[] = {
            {"alert_color", &AssetColors::alertColor},
            {"left_panel", &AssetColors::leftPanel},
            {"line_color", &AssetColors::lineColor},
            {"main_bg_color", &AssetColors::mainBgColor},
            {"main_bg_color2", &AssetColors::mainBgColor2},
            {"main_color", &AssetColors::mainColor},
            {"text_gray_color", &AssetColors::textGrayColor},
            {"text_main_color", &AssetColors::textMainColor},
            {"text_main_color_reverse", &AssetColors::textMainColorReverse},
        };
        // Both sets are checked, since named and the getters follow setDark.
        for (const bool dark : {false, true}) {
            colors.setDark(dark);
            for (const auto& record : records) {
                const QColor color = colors.named(QString::fromLatin1(record.name));
                QVERIFY2(color.isValid(), record.name);
                QCOMPARE(color, (colors.*record.read)());
            }
        }
        // A misspelt name gives an invalid colour, not a fallback.
        QVERIFY(!colors.named(QStringLiteral("main_colour")).isValid());
    }

    void eachSetKeepsTextReadableOnItsBackgrounds() {
        for (const AssetColors::Palette& palette :
             {AssetColors::lightPalette(), AssetColors::darkPalette()}) {
            for (const QColor& background :
                 {palette.main_bg_color, palette.main_bg_color2, palette.left_panel}) {
                // QColor lightness runs 0 to 255; main text must differ from each background by
                // more than 120, and reverse text from main_color by more than 60.
                QVERIFY(qAbs(palette.text_main_color.lightness() - background.lightness()) > 120);
            }
            QVERIFY(qAbs(palette.text_main_color_reverse.lightness() -
                         palette.main_color.lightness()) > 60);
        }
    }

    void theKitDrawsWithTheSetInUse() {
        AssetColors colors(nullptr);
        Theme theme(nullptr);
        colors.setDark(true);
        // applyTo copies the current set into the Theme the kit draws with.
        colors.applyTo(theme);
        QCOMPARE(theme.mainBgColor(), AssetColors::darkPalette().main_bg_color);
        QCOMPARE(theme.mainColor(), AssetColors::darkPalette().main_color);
        QCOMPARE(theme.textMainColor(), AssetColors::darkPalette().text_main_color);
        QCOMPARE(theme.textMainColorReverse(), AssetColors::darkPalette().text_main_color_reverse);
    }

    void darkDesktopPalettesAreRecognised() {
        QPalette light;
        light.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
        light.setColor(QPalette::WindowText, Qt::black);
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x2A, 0x2A, 0x2A));
        dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
        // Only the window and window text colours are set; the rest keep the default palette.
        QVERIFY(!AssetColors::isDarkPalette(light));
        QVERIFY(AssetColors::isDarkPalette(dark));
    }

    // Docks match the window to the installed desktop entry by these.
    void theApplicationCarriesItsIconAndDesktopFileName() {
        applyApplicationIdentity();
        QCOMPARE(QGuiApplication::desktopFileName(), applicationId());
        const QIcon icon = QGuiApplication::windowIcon();
        // Small, medium and large sizes; a non-transparent centre pixel shows the icon really
        // draws at each.
        for (const int size : {16, 48, 256}) {
            const QImage drawn = icon.pixmap(size, size).toImage();
            QCOMPARE(drawn.size(), QSize(size, size));
            QVERIFY(drawn.pixelColor(size / 2, size / 2).alpha() > 0);
        }
    }

    void aLaterStartBringsTheWindowBack() {
        QWindow window;
        window.showMinimized();
        InstanceActivation activation;
        activation.setWindow(&window);
        QSignalSpy requested(&activation, &InstanceActivation::activationRequested);
        // The activation token from the platform data is passed on with activationRequested.
        activation.Activate({{QStringLiteral("activation-token"), QStringLiteral("t")}});
        QCOMPARE(requested.count(), 1);
        QCOMPARE(requested.first().first().toString(), QStringLiteral("t"));
        QVERIFY(window.isVisible());
        // Activate also shows the window and clears its minimised state.
        QVERIFY(!(window.windowStates() & Qt::WindowMinimized));
    }
};

QTEST_MAIN(ShellTest)
#include "shell_test.moc"
