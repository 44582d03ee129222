#include "ui/screens/assetcolors.h"

#include <QJSEngine>
#include <QPalette>

#include "ui/kit/theme.h"

// Every text colour of a set keeps a contrast of at least 4.5:1 to every
// background it is drawn on in that set; the accent keeps its hue in both.
AssetColors::Palette AssetColors::lightPalette() {
    return Palette{
        QColor(0xCD, 0x1D, 0x23),  // alert_color
        QColor(0xF0, 0xF3, 0xF8),  // left_panel
        QColor(0xE3, 0xE6, 0xEB),  // line_color
        QColor(0xFF, 0xFF, 0xFF),  // main_bg_color
        QColor(0xF7, 0xF8, 0xFA),  // main_bg_color2
        QColor(0x00, 0x73, 0x9E),  // main_color
        QColor(0x63, 0x69, 0x73),  // text_gray_color
        QColor(0x2B, 0x2F, 0x36),  // text_main_color
        QColor(0xFF, 0xFF, 0xFF),  // text_main_color_reverse
        QColor(0xE4, 0xED, 0xFE),  // hover_fill
        QColor(0x44, 0x4E, 0x63),  // secondary_text
        QColor(0xD7, 0xD9, 0xDE),  // secondary_border
        QColor(0x06, 0x06, 0xFF),  // link_color
    };
}

AssetColors::Palette AssetColors::darkPalette() {
    return Palette{
        QColor(0xFF, 0x6B, 0x6E),  // alert_color
        QColor(0x23, 0x26, 0x2C),  // left_panel
        QColor(0x3A, 0x3E, 0x46),  // line_color
        QColor(0x2C, 0x2F, 0x35),  // main_bg_color
        QColor(0x1C, 0x1E, 0x22),  // main_bg_color2
        QColor(0x02, 0xBA, 0xFF),  // main_color
        QColor(0x9A, 0xA1, 0xAC),  // text_gray_color
        QColor(0xE8, 0xEA, 0xED),  // text_main_color
        // Dark on the bright accent: white on it reads at 2.2:1 only.
        QColor(0x10, 0x16, 0x1C),  // text_main_color_reverse
        QColor(0x34, 0x40, 0x4F),  // hover_fill
        QColor(0xBC, 0xC3, 0xD1),  // secondary_text
        QColor(0x4A, 0x4F, 0x58),  // secondary_border
        QColor(0x8F, 0x8F, 0xFF),  // link_color
    };
}

bool AssetColors::isDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::WindowText).lightness() >
           palette.color(QPalette::Window).lightness();
}

AssetColors::AssetColors(QObject* parent) : QObject(parent) {}

AssetColors* AssetColors::shared() {
    static AssetColors* const instance = new AssetColors(nullptr);
    return instance;
}

AssetColors* AssetColors::create(QQmlEngine*, QJSEngine*) {
    QJSEngine::setObjectOwnership(shared(), QJSEngine::CppOwnership);
    return shared();
}

void AssetColors::setDark(bool dark) {
    if (dark == m_dark) {
        return;
    }
    m_dark = dark;
    m_palette = dark ? darkPalette() : lightPalette();
    emit colorsChanged();
}

QColor AssetColors::named(const QString& name) const {
    const std::pair<const char*, QColor> colors[] = {
        {"alert_color", m_palette.alert_color},
        {"left_panel", m_palette.left_panel},
        {"line_color", m_palette.line_color},
        {"main_bg_color", m_palette.main_bg_color},
        {"main_bg_color2", m_palette.main_bg_color2},
        {"main_color", m_palette.main_color},
        {"text_gray_color", m_palette.text_gray_color},
        {"text_main_color", m_palette.text_main_color},
        {"text_main_color_reverse", m_palette.text_main_color_reverse},
    };
    for (const auto& [colorName, color] : colors) {
        if (name == QLatin1String(colorName)) {
            return color;
        }
    }
    return {};
}

void AssetColors::applyTo(Theme& theme) const {
    theme.setMainColor(m_palette.main_color);
    theme.setMainBgColor(m_palette.main_bg_color);
    theme.setTextMainColor(m_palette.text_main_color);
    theme.setTextMainColorReverse(m_palette.text_main_color_reverse);
    theme.setSecondaryTextColor(m_palette.secondary_text);
    theme.setSecondaryBorderColor(m_palette.secondary_border);
}
