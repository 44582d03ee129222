#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QFont>
#include <QObject>

class QJSEngine;
class QQmlEngine;

// The interface's named colours and shared fonts. The shell sets the named
// colours (light or dark); the kit draws with whatever they hold. Fonts carry
// explicit pixel sizes so that the look does not depend on the desktop.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor mainColor READ mainColor WRITE setMainColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor mainBgColor READ mainBgColor WRITE setMainBgColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor textMainColor READ textMainColor WRITE setTextMainColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor textMainColorReverse READ textMainColorReverse WRITE setTextMainColorReverse
                   NOTIFY colorsChanged)
    Q_PROPERTY(QColor secondaryTextColor READ secondaryTextColor WRITE setSecondaryTextColor NOTIFY
                   colorsChanged)
    Q_PROPERTY(QColor secondaryBorderColor READ secondaryBorderColor WRITE setSecondaryBorderColor
                   NOTIFY colorsChanged)
    Q_PROPERTY(QColor destructiveColor READ destructiveColor CONSTANT)
    Q_PROPERTY(QColor textOnDestructiveColor READ textOnDestructiveColor CONSTANT)
    Q_PROPERTY(QFont titleFont READ titleFont CONSTANT)
    Q_PROPERTY(QFont headlineFont READ headlineFont CONSTANT)
    Q_PROPERTY(QFont bodyFont READ bodyFont CONSTANT)
    Q_PROPERTY(QFont subheadlineFont READ subheadlineFont CONSTANT)
    Q_PROPERTY(QFont footnoteFont READ footnoteFont CONSTANT)
    Q_PROPERTY(QFont buttonFont READ buttonFont CONSTANT)
    Q_PROPERTY(QFont toastFont READ toastFont CONSTANT)

public:
    // No default argument: QML would build a private instance of a default-
    // constructible singleton instead of asking create() for the shared one.
    explicit Theme(QObject* parent);

    static Theme* shared();
    static Theme* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    QColor mainColor() const { return m_mainColor; }
    QColor mainBgColor() const { return m_mainBgColor; }
    QColor textMainColor() const { return m_textMainColor; }
    QColor textMainColorReverse() const { return m_textMainColorReverse; }
    void setMainColor(const QColor& color);
    void setMainBgColor(const QColor& color);
    void setTextMainColor(const QColor& color);
    void setTextMainColorReverse(const QColor& color);
    // The label and border of quiet buttons (a form's "Close", a box's cancel
    // button), drawn on mainBgColor.
    QColor secondaryTextColor() const { return m_secondaryTextColor; }
    QColor secondaryBorderColor() const { return m_secondaryBorderColor; }
    void setSecondaryTextColor(const QColor& color);
    void setSecondaryBorderColor(const QColor& color);
    // The fill of a destructive box button and its label, in either set.
    QColor destructiveColor() const { return QColor(0xD6, 0x0B, 0x00); }
    QColor textOnDestructiveColor() const { return QColor(0xFF, 0xFF, 0xFF); }
    // A message box's icon of that kind (MessageIcon::Kind), in either set:
    // it reads against the box of both sets, and its white mark against it.
    Q_INVOKABLE QColor messageIconColor(int kind) const;

    QFont titleFont() const;        // second-level title, bold
    QFont headlineFont() const;     // headline, bold
    QFont bodyFont() const;         // body text
    QFont subheadlineFont() const;  // subheadline
    QFont footnoteFont() const;     // footnote
    QFont buttonFont() const;       // subheadline, semibold: the buttons' labels
    QFont toastFont() const;        // 16 pixels, medium

    Q_INVOKABLE QColor colorFromHex(const QString& text, double opacity = 1.0) const;

signals:
    void colorsChanged();

private:
    void setColor(QColor& field, const QColor& color);

    QColor m_mainColor{0x00, 0x73, 0x9E};
    QColor m_mainBgColor{0xFF, 0xFF, 0xFF};
    QColor m_textMainColor{0x33, 0x33, 0x33};
    QColor m_textMainColorReverse{0xFF, 0xFF, 0xFF};
    QColor m_secondaryTextColor{0x44, 0x4E, 0x63};
    QColor m_secondaryBorderColor{0xD7, 0xD9, 0xDE};
};
