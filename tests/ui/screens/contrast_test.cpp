#include <QColor>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <optional>
#include <vector>

#include "ui/kit/messageicon.h"
#include "ui/kit/theme.h"
#include "ui/screens/appearance.h"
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
// What icons and other graphics that carry meaning need against what they are
// drawn on (WCAG 2.1, non-text contrast).
constexpr double kGraphicContrast = 3.0;

// How a drawing of the screens lays its colours, element by element.
enum class Layout {
    // Lines on the background, every colour of them.
    Lines,
    // A filled badge (the first element with a fill) on the background, with
    // marks on it; lines before it are on the background.
    Badge,
    // A pale plate (the first element's fill) that only frames the drawing;
    // everything else is drawn on it and, at its edge, on the background.
    Plate,
};

struct Element {
    std::vector<QColor> strokes;  // its stroke and gradient colours
    std::optional<QColor> fill;
};

// The elements of the drawing `name` the set draws, as the application looks
// it up (the set's own folder first), with their literal colours.
std::vector<Element> drawingElements(const QString& name, bool dark) {
    for (QString dir : screenAssetDirs(dark)) {
        dir.replace(QStringLiteral(":/Marlquin/Screens/assets"),
                    QStringLiteral(MARLQUIN_SCREENS_ASSETS_DIR));
        QFile file(dir + u'/' + name + QStringLiteral(".svg"));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString svg = QString::fromUtf8(file.readAll());
        std::vector<Element> elements;
        static const QRegularExpression tag(QStringLiteral("<(?!svg|/|\\?)[^>]*>"));
        static const QRegularExpression colour(
            QStringLiteral("(fill|stroke|stop-color)=\"(#[0-9A-Fa-f]{6})\""));
        for (const auto& element : tag.globalMatch(svg)) {
            Element parsed;
            for (const auto& attribute : colour.globalMatch(element.captured())) {
                const QColor value(attribute.captured(2));
                if (attribute.captured(1) == u"fill") {
                    parsed.fill = value;
                } else {
                    parsed.strokes.push_back(value);
                }
            }
            if (parsed.fill || !parsed.strokes.empty()) {
                elements.push_back(parsed);
            }
        }
        return elements;
    }
    return {};
}

struct Pair {
    QColor drawn;
    QColor on;
    QString what;
};

// Every colour pair of the drawing that must read, by its layout.
std::vector<Pair> drawingPairs(const QString& name, bool dark, Layout layout,
                               const QColor& background) {
    const std::vector<Element> elements = drawingElements(name, dark);
    std::vector<Pair> pairs;
    std::optional<QColor> underneath;  // the badge or the plate, once met
    for (size_t i = 0; i < elements.size(); ++i) {
        const Element& element = elements[i];
        std::vector<QColor> colours = element.strokes;
        const bool first = i == 0;
        const bool plate = layout == Layout::Plate && first && element.fill;
        const bool badge = layout == Layout::Badge && !underneath && element.fill;
        if (plate || badge) {
            if (badge) {
                pairs.push_back({*element.fill, background, QStringLiteral("badge")});
            }
            underneath = element.fill;
        } else if (element.fill) {
            colours.push_back(*element.fill);
        }
        for (const QColor& colour : colours) {
            if (underneath) {
                pairs.push_back({colour, *underneath, QStringLiteral("mark")});
            }
            if (!underneath || layout == Layout::Plate) {
                pairs.push_back({colour, background, QStringLiteral("line")});
            }
        }
    }
    return pairs;
}

// Adds a test's columns, then hands `rows` each colour set (light, dark) with
// the theme it gives the kit, its name, and a row adder; stops at a failed check.
template <typename Rows>
void addForEachSet(Rows rows) {
    QTest::addColumn<QColor>("foreground");
    QTest::addColumn<QColor>("background");
    for (const bool dark : {false, true}) {
        AssetColors colors(nullptr);
        colors.setDark(dark);
        Theme theme(nullptr);
        colors.applyTo(theme);
        const char* set = dark ? "dark" : "light";
        const auto add = [set](const char* what, const QColor& drawn, const QColor& background) {
            QTest::addRow("%s: %s", set, what) << drawn << background;
        };
        rows(dark, colors, theme, set, add);
        if (QTest::currentTestFailed()) {
            return;
        }
    }
}

}  // namespace

// Every text colour the screens draw against every background it is drawn
// on, in the light and the dark set, meets the contrast text needs.
class ContrastTest : public QObject {
    Q_OBJECT

private slots:
    void textsAreReadable_data() {
        addForEachSet(
            [](bool, const AssetColors& colors, const Theme& theme, const char*, const auto& add) {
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
            });
    }

    void textsAreReadable() { verifyContrast(kTextContrast); }

    // Every drawing of the screens that tells something (the navigation, the
    // add buttons, a task's direction and state, devices, files, the home
    // tiles, help) and the kit's symbols, in the light and the dark set,
    // stand out from what they are drawn on; a mark on a badge or a plate
    // stands out from it.
    void graphicsStandOut_data() {
        addForEachSet([](bool dark, const AssetColors& colors, const Theme& theme, const char* set,
                         const auto& add) {
            const QColor cards = colors.mainBgColor();
            const QColor pages = colors.mainBgColor2();
            struct Drawing {
                const char* name;
                Layout layout;
                std::vector<std::pair<const char*, QColor>> backgrounds;
            };
            const std::vector<Drawing> drawings = {
                {"home-1",
                 Layout::Lines,
                 {{"navigation", colors.leftPanel()}, {"hovered", colors.hoverFill()}}},
                {"drop-1",
                 Layout::Lines,
                 {{"navigation", colors.leftPanel()}, {"hovered", colors.hoverFill()}}},
                {"tasks-1",
                 Layout::Lines,
                 {{"navigation", colors.leftPanel()}, {"hovered", colors.hoverFill()}}},
                {"share-files-1",
                 Layout::Lines,
                 {{"navigation", colors.leftPanel()}, {"hovered", colors.hoverFill()}}},
                {"home-2", Layout::Lines, {{"selected", colors.mainColor()}}},
                {"drop-2", Layout::Lines, {{"selected", colors.mainColor()}}},
                {"tasks-2", Layout::Lines, {{"selected", colors.mainColor()}}},
                {"share-files-2", Layout::Lines, {{"selected", colors.mainColor()}}},
                {"add-files", Layout::Badge, {{"cards", cards}, {"pages", pages}}},
                {"send", Layout::Badge, {{"cards", cards}, {"pages", pages}}},
                {"receive", Layout::Badge, {{"cards", cards}, {"pages", pages}}},
                {"icon_suc", Layout::Badge, {{"cards", cards}, {"pages", pages}}},
                {"icon_failed", Layout::Badge, {{"cards", cards}, {"pages", pages}}},
                {"helpc", Layout::Plate, {{"cards", cards}, {"pages", pages}}},
                {"icon_connect1", Layout::Plate, {{"cards", cards}, {"pages", pages}}},
                {"icon_file", Layout::Plate, {{"cards", cards}, {"pages", pages}}},
                {"item_dropsend", Layout::Plate, {{"cards", cards}, {"pages", pages}}},
                {"item_share", Layout::Plate, {{"cards", cards}, {"pages", pages}}},
                {"item_task", Layout::Plate, {{"cards", cards}, {"pages", pages}}},
                {"mac-device", Layout::Plate, {{"cards", cards}, {"pages", pages}}},
                {"win-device", Layout::Plate, {{"cards", cards}, {"pages", pages}}},
                {"android-device", Layout::Plate, {{"cards", cards}, {"pages", pages}}},
                {"iphone-device", Layout::Plate, {{"cards", cards}, {"pages", pages}}},
            };
            for (const Drawing& drawing : drawings) {
                for (const auto& [where, background] : drawing.backgrounds) {
                    const std::vector<Pair> pairs = drawingPairs(QString::fromLatin1(drawing.name),
                                                                 dark, drawing.layout, background);
                    QVERIFY2(!pairs.empty(), drawing.name);
                    for (size_t i = 0; i < pairs.size(); ++i) {
                        QTest::addRow("%s: %s on %s, %s %s (%zu)", set, drawing.name, where,
                                      qPrintable(pairs[i].what), qPrintable(pairs[i].drawn.name()),
                                      i)
                            << pairs[i].drawn << pairs[i].on;
                    }
                }
            }

            // The kit's symbols in the colours the screens give them.
            for (const int kind : {MessageIcon::Info, MessageIcon::Warning, MessageIcon::Error,
                                   MessageIcon::Question}) {
                const QColor icon = theme.messageIconColor(kind);
                const QByteArray name = QByteArray("message icon ") + QByteArray::number(kind);
                add(name.constData(), icon, theme.mainBgColor());
                add((name + " mark").constData(), Qt::white, icon);
            }
            add("check box", colors.mainColor(), cards);
            add("check box on pages", colors.mainColor(), pages);
            add("check box mark", theme.textMainColorReverse(), colors.mainColor());
            add("password eye", colors.textGrayColor(), cards);
            add("delete shared files", colors.mainColor(), cards);
            add("close a task's files", colors.textMainColor(), cards);
            add("file panel's folders and files", theme.secondaryTextColor(), theme.mainBgColor());
            add("picked folders and files", theme.textMainColorReverse(), theme.mainColor());
        });
    }

    void graphicsStandOut() { verifyContrast(kGraphicContrast); }

    // The formula itself, on pairs whose contrast is known.
    void contrastOfKnownPairs() {
        QCOMPARE(contrast(Qt::black, Qt::white), 21.0);
        QCOMPARE(contrast(Qt::white, Qt::white), 1.0);
        QVERIFY(std::abs(contrast(QColor(0x77, 0x77, 0x77), Qt::white) - 4.48) < 0.01);
    }

private:
    // The row's colour (a text's or a drawing's) against its background.
    static void verifyContrast(double minimum) {
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        const double ratio = contrast(foreground, background);
        QVERIFY2(ratio >= minimum, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                                  .arg(foreground.name(), background.name())
                                                  .arg(ratio, 0, 'f', 2)));
    }
};

QTEST_MAIN(ContrastTest)
#include "contrast_test.moc"
