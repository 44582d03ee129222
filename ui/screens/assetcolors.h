#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>

class QJSEngine;
class QPalette;
class QQmlEngine;
class Theme;

// The nine named theme colours of the interface, and the few the screens
// give by value, in a light and a dark set.
// Screens take a colour by its name's property (AssetColors.mainBgColor for
// "main_bg_color"), never by a literal value of their own; the kit's Theme
// gets the ones it draws with from here.
class AssetColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY colorsChanged)
    Q_PROPERTY(QColor alertColor READ alertColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor leftPanel READ leftPanel NOTIFY colorsChanged)
    Q_PROPERTY(QColor lineColor READ lineColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor mainBgColor READ mainBgColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor mainBgColor2 READ mainBgColor2 NOTIFY colorsChanged)
    Q_PROPERTY(QColor mainColor READ mainColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor textGrayColor READ textGrayColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor textMainColor READ textMainColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor textMainColorReverse READ textMainColorReverse NOTIFY colorsChanged)
    Q_PROPERTY(QColor hoverFill READ hoverFill NOTIFY colorsChanged)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY colorsChanged)
    Q_PROPERTY(QColor secondaryBorder READ secondaryBorder NOTIFY colorsChanged)
    Q_PROPERTY(QColor linkColor READ linkColor NOTIFY colorsChanged)

public:
    // One set of the nine colours, fields named as the colours are, and of
    // the colours the screens give by value, which need a dark variant too.
    struct Palette {
        QColor alert_color;
        QColor left_panel;
        QColor line_color;
        QColor main_bg_color;
        QColor main_bg_color2;
        QColor main_color;
        QColor text_gray_color;
        QColor text_main_color;
        QColor text_main_color_reverse;
        // Behind a hovered navigation button or menu button.
        QColor hover_fill;
        // The label and the border of quiet buttons ("Close", "Add shared files").
        QColor secondary_text;
        QColor secondary_border;
        // The product's site in the About box.
        QColor link_color;
    };

    static Palette lightPalette();
    static Palette darkPalette();
    // Whether a desktop palette is a dark one (light text on a dark window).
    static bool isDarkPalette(const QPalette& palette);

    explicit AssetColors(QObject* parent);

    static AssetColors* shared();
    static AssetColors* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    bool dark() const { return m_dark; }
    // Switches between the two sets; the kit's Theme follows.
    void setDark(bool dark);

    QColor alertColor() const { return m_palette.alert_color; }
    QColor leftPanel() const { return m_palette.left_panel; }
    QColor lineColor() const { return m_palette.line_color; }
    QColor mainBgColor() const { return m_palette.main_bg_color; }
    QColor mainBgColor2() const { return m_palette.main_bg_color2; }
    QColor mainColor() const { return m_palette.main_color; }
    QColor textGrayColor() const { return m_palette.text_gray_color; }
    QColor textMainColor() const { return m_palette.text_main_color; }
    QColor textMainColorReverse() const { return m_palette.text_main_color_reverse; }
    QColor hoverFill() const { return m_palette.hover_fill; }
    QColor secondaryText() const { return m_palette.secondary_text; }
    QColor secondaryBorder() const { return m_palette.secondary_border; }
    QColor linkColor() const { return m_palette.link_color; }

    // The colour of an asset name ("main_color"); invalid for another name.
    Q_INVOKABLE QColor named(const QString& name) const;

    // Gives the kit's theme the colours it draws with.
    void applyTo(Theme& theme) const;

signals:
    void colorsChanged();

private:
    bool m_dark = false;
    Palette m_palette = lightPalette();
};
