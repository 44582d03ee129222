#include "ui/screens/assetcolors.h"

#include <QJSEngine>
#include <QPalette>

#include "ui/kit/theme.h"

AssetColors::Palette AssetColors::lightPalette() {
    return Palette{
        QColor(0xE5, 0x48, 0x4D),  // alert_color
        QColor(0xF0, 0xF3, 0xF8),  // left_panel
        QColor(0xE3, 0xE6, 0xEB),  // line_color
        QColor(0xFF, 0xFF, 0xFF),  // main_bg_color
        QColor(0xF7, 0xF8, 0xFA),  // main_bg_color2
        QColor(0x02, 0xBA, 0xFF),  // main_color
        QColor(0x8A, 0x90, 0x9A),  // text_gray_color
        QColor(0x2B, 0x2F, 0x36),  // text_main_color
        QColor(0xFF, 0xFF, 0xFF),  // text_main_color_reverse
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
        QColor(0xFF, 0xFF, 0xFF),  // text_main_color_reverse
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
}
