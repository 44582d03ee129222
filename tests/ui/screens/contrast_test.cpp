#include <QColor>
#include <QTest>
#include <cmath>

#include "ui/kit/theme.h"
#include "ui/screens/assetcolors.h"

namespace {

// WCAG 2 relative luminance of an sRGB colour.
double luminance(const QColor& color) {
    auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What text needs against its background (WCAG AA). Bold text of 14 points
// and more would need only 3:1; every pair here holds text of any size.
constexpr double kTextContrast = 4.5;

}  // namespace

// Every text colour the screens draw against every background it is drawn
// on, in the light and the dark set, meets the contrast text needs.
class ContrastTest : public QObject {
    Q_OBJECT

private slots:
    void textsAreReadable_data() {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("background");
        for (const bool dark : {false, true}) {
            AssetColors colors(nullptr);
            colors.setDark(dark);
            Theme theme(nullptr);
            colors.applyTo(theme);
            const char* set = dark ? "dark" : "light";
            auto add = [&](const char* what, const QColor& text, const QColor& background) {
                QTest::addRow("%s: %s", set, what) << text << background;
            };
            // The window's texts, on the page, the cards and the navigation column.
            add("main text on cards", colors.textMainColor(), colors.mainBgColor());
            add("main text on pages", colors.textMainColor(), colors.mainBgColor2());
            add("navigation label", colors.textMainColor(), colors.leftPanel());
            add("hovered navigation label", colors.textMainColor(), colors.hoverFill());
            // Filled buttons and the selected navigation button.
            add("text on the accent fill", colors.textMainColorReverse(), colors.mainColor());
            // Outlined buttons, links, the loading text.
            add("accent text on cards", colors.mainColor(), colors.mainBgColor());
            add("accent text on pages", colors.mainColor(), colors.mainBgColor2());
            add("secondary text on cards", colors.textGrayColor(), colors.mainBgColor());
            add("secondary text on pages", colors.textGrayColor(), colors.mainBgColor2());
            add("errors on cards", colors.alertColor(), colors.mainBgColor());
            add("errors on pages", colors.alertColor(), colors.mainBgColor2());
            // "Close", "Add shared files", a box's cancel button.
            add("quiet button on cards", colors.secondaryText(), colors.mainBgColor());
            add("quiet button on pages", colors.secondaryText(), colors.mainBgColor2());
            add("the site link", colors.linkColor(), colors.mainBgColor());
            // The kit draws with what the set handed it.
            add("kit: form text", theme.textMainColor(), theme.mainBgColor());
            add("kit: primary box button", theme.textMainColorReverse(), theme.mainColor());
            add("kit: cancel box button", theme.secondaryTextColor(), theme.mainBgColor());
            add("kit: destructive box button", theme.textOnDestructiveColor(),
                theme.destructiveColor());
            add("kit: loading text", theme.mainColor(), theme.mainBgColor());
        }
    }

    void textsAreReadable() {
        QFETCH(QColor, text);
        QFETCH(QColor, background);
        const double ratio = contrast(text, background);
        QVERIFY2(ratio >= kTextContrast, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                                        .arg(text.name(), background.name())
                                                        .arg(ratio, 0, 'f', 2)));
    }

    // The formula itself, on pairs whose contrast is known.
    void contrastOfKnownPairs() {
        QCOMPARE(contrast(Qt::black, Qt::white), 21.0);
        QCOMPARE(contrast(Qt::white, Qt::white), 1.0);
        QVERIFY(std::abs(contrast(QColor(0x77, 0x77, 0x77), Qt::white) - 4.48) < 0.01);
    }
};

QTEST_MAIN(ContrastTest)
#include "contrast_test.moc"
