/*
 * Holds the application's named colours in one process-wide instance and builds its fonts afresh
 * at fixed pixel sizes on each read. Every colour setter goes through setColor. All six colours
 * therefore share the colorsChanged signal, and writing an equal colour emits nothing. QML
 * receives the same shared instance through create().
 */
#include "ui/kit/theme.h"

#include <QJSEngine>

#include "ui/kit/colorfromhex.h"
#include "ui/kit/messageicon.h"

namespace {

QFont pixelFont(int pixelSize, QFont::Weight weight) {
    // Only size and weight are set, so the family stays the application's default font.
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

}  // namespace

Theme::Theme(QObject* parent) : QObject(parent) {}

Theme* Theme::shared() {
    static Theme* const instance = new Theme(nullptr);
    return instance;
}

Theme* Theme::create(QQmlEngine*, QJSEngine*) {
    // The QML engine must never delete the shared instance, and every engine gets that same
    // object.
    QJSEngine::setObjectOwnership(shared(), QJSEngine::CppOwnership);
    return shared();
}

void Theme::setMainColor(const QColor& color) {
    setColor(m_mainColor, color);
}
void Theme::setMainBgColor(const QColor& color) {
    setColor(m_mainBgColor, color);
}
void Theme::setTextMainColor(const QColor& color) {
    setColor(m_textMainColor, color);
}
void Theme::setTextMainColorReverse(const QColor& color) {
    setColor(m_textMainColorReverse, color);
}

void Theme::setSecondaryTextColor(const QColor& color) {
    setColor(m_secondaryTextColor, color);
}
void Theme::setSecondaryBorderColor(const QColor& color) {
    setColor(m_secondaryBorderColor, color);
}

void Theme::setColor(QColor& field, const QColor& color) {
    if (field == color) {
        return;
    }
    field = color;
    // A single signal serves every colour, so a binding to any one colour is re-evaluated when any
    // colour changes.
    emit colorsChanged();
}

QFont Theme::titleFont() const {
    return pixelFont(20, QFont::Bold);
}
QFont Theme::headlineFont() const {
    return pixelFont(15, QFont::Bold);
}
QFont Theme::bodyFont() const {
    return pixelFont(14, QFont::Normal);
}
QFont Theme::subheadlineFont() const {
    return pixelFont(13, QFont::Normal);
}
QFont Theme::footnoteFont() const {
    return pixelFont(12, QFont::Normal);
}
QFont Theme::buttonFont() const {
    return pixelFont(13, QFont::DemiBold);
}
QFont Theme::toastFont() const {
    return pixelFont(16, QFont::Medium);
}

QColor Theme::colorFromHex(const QString& text, double opacity) const {
    // The leading :: calls the free function rather than this member, which would otherwise call
    // itself.
    return ::colorFromHex(text, opacity);
}

QColor Theme::messageIconColor(int kind) const {
    // kind is compared against MessageIcon's values. Any other integer, including values outside
    // the enum, gets the default colour.
    switch (kind) {
        case MessageIcon::Warning:
            return QColor(0xB7, 0x79, 0x1F);
        case MessageIcon::Error:
            return QColor(0xDB, 0x3D, 0x37);
        case MessageIcon::Question:
            return QColor(0x7A, 0x7A, 0x80);
        default:
            return QColor(0x0A, 0x7F, 0xC2);
    }
}
