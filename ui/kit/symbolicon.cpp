/*
 * Loads a named SVG from the kit's resources, rewrites its colour words to the set colours, and
 * renders it over the item's bounds. Each of the three setters reads and parses the file again.
 */
#include "ui/kit/symbolicon.h"

#include <QFile>
#include <QPainter>

SymbolIcon::SymbolIcon(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setImplicitSize(16, 16);
}

void SymbolIcon::setName(const QString& name) {
    if (m_name == name) {
        return;
    }
    m_name = name;
    reload();
    emit nameChanged();
}

void SymbolIcon::setColor(const QColor& color) {
    if (m_color == color) {
        return;
    }
    m_color = color;
    reload();
    emit colorChanged();
}

void SymbolIcon::setMarkColor(const QColor& color) {
    if (m_markColor == color) {
        return;
    }
    m_markColor = color;
    reload();
    emit markColorChanged();
}

void SymbolIcon::reload() {
    QFile file(QStringLiteral(":/Marlquin/Kit/icons/") + m_name + QStringLiteral(".svg"));
    // An empty name or a missing file leaves nothing drawn and valid false.
    if (m_name.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        m_loaded = false;
        update();
        return;
    }
    QByteArray svg = file.readAll();
    // The marks first: the tint may itself be white.
    svg.replace("#ffffff", m_markColor.name(QColor::HexRgb).toLatin1());
    // HexRgb drops alpha, so the colour's alpha goes into "currentOpacity" as a fraction. A
    // half-transparent colour writes about 0.5.
    svg.replace("currentColor", m_color.name(QColor::HexRgb).toLatin1());
    svg.replace("currentOpacity", QByteArray::number(m_color.alphaF()));
    // A failed parse leaves valid false, and paint then draws nothing.
    m_loaded = m_renderer.load(svg);
    update();
}

void SymbolIcon::paint(QPainter* painter) {
    if (!m_loaded) {
        return;
    }
    m_renderer.render(painter, QRectF(0, 0, width(), height()));
}
