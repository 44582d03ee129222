#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>
#include <QSvgRenderer>

// One of the kit's own symbol drawings ("xmark", "trash", "info.circle.fill",
// "checkmark.square.fill", ...) in a given colour, scaled to the item's size.
// The drawings mark their tinted parts with the colour word "currentColor",
// and the marks drawn on a tinted part (a check, an exclamation mark) with
// white, "#ffffff", which `markColor` replaces.
class SymbolIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor markColor READ markColor WRITE setMarkColor NOTIFY markColorChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY nameChanged)

public:
    explicit SymbolIcon(QQuickItem* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QColor markColor() const { return m_markColor; }
    void setMarkColor(const QColor& color);
    bool valid() const { return m_loaded; }

    void paint(QPainter* painter) override;

signals:
    void nameChanged();
    void colorChanged();
    void markColorChanged();

private:
    void reload();

    QString m_name;
    QColor m_color{Qt::black};
    QColor m_markColor{Qt::white};
    QSvgRenderer m_renderer;
    bool m_loaded = false;
};
