#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QVariant>
#include <optional>

// Where a movable view lies in its container and how a drag moves it. The view
// starts at `pos` (the container's centre while unset); a drag takes its grab
// offset on its first change, moves nothing then, and afterwards keeps the view's
// centre inside the container, using the size measured when the view first showed.
class MovableState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant pos READ posVariant WRITE setPosVariant NOTIFY positionChanged)
    Q_PROPERTY(QPointF position READ position NOTIFY positionChanged)
    Q_PROPERTY(
        QSizeF containerSize READ containerSize WRITE setContainerSize NOTIFY positionChanged)
    Q_PROPERTY(QSizeF viewSize READ viewSize NOTIFY viewSizeChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)

public:
    using QObject::QObject;

    // The centre `wanted` kept inside `container`: the lower bound first, then the
    // upper, so a view larger than its container lines up with the right (bottom)
    // edge and sticks out at the left (top).
    static QPointF clampCentre(QPointF wanted, QSizeF view, QSizeF container);

    QPointF position() const;
    std::optional<QPointF> pos() const { return m_pos; }
    void setPos(std::optional<QPointF> pos);
    QSizeF containerSize() const { return m_container; }
    void setContainerSize(QSizeF size);
    QSizeF viewSize() const { return m_viewSize; }
    bool dragging() const { return m_grabOffset.has_value(); }

    // Keeps the first non-empty size of the view; later sizes are ignored.
    Q_INVOKABLE void measure(QSizeF size);
    // One change of a drag with the pointer at `location` (container coordinates).
    Q_INVOKABLE void dragChanged(QPointF location);
    Q_INVOKABLE void dragEnded();

signals:
    void positionChanged();
    void viewSizeChanged();
    void draggingChanged();

private:
    QVariant posVariant() const;
    void setPosVariant(const QVariant& pos);

    std::optional<QPointF> m_pos;
    std::optional<QPointF> m_grabOffset;
    QSizeF m_viewSize{0, 0};
    QSizeF m_container{0, 0};
};
