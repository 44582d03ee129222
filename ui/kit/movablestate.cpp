/*
 * Tracks a movable view's centre. position falls back to the container's centre until a pos is
 * set; drags set pos through clampCentre, using the view size measured once. Each drag starts with
 * a first dragChanged call and finishes with dragEnded. The grab offset recorded between them
 * keeps the point under the pointer fixed.
 */
#include "ui/kit/movablestate.h"

QPointF MovableState::clampCentre(QPointF wanted, QSizeF view, QSizeF container) {
    const double hw = view.width() * 0.5;
    const double hh = view.height() * 0.5;
    double x = wanted.x();
    // For a view 100 wide in a 300-wide container, the bounds are 50 to 250: x 20 becomes 50 and x
    // 280 becomes 250.
    if (x < hw) {
        x = hw;
    }
    if (container.width() - hw < x) {
        x = container.width() - hw;
    }
    double y = wanted.y();
    if (y < hh) {
        y = hh;
    }
    if (container.height() - hh < y) {
        y = container.height() - hh;
    }
    return {x, y};
}

QPointF MovableState::position() const {
    // While no position is stored the view sits at the container's centre, so a container resize
    // also moves a view that was never dragged.
    return m_pos.value_or(QPointF(m_container.width() * 0.5, m_container.height() * 0.5));
}

void MovableState::setPos(std::optional<QPointF> pos) {
    if (m_pos == pos) {
        return;
    }
    m_pos = pos;
    emit positionChanged();
}

void MovableState::setContainerSize(QSizeF size) {
    if (m_container == size) {
        return;
    }
    // A dragged view is not clamped again here: it stays where it was dropped.
    m_container = size;
    emit positionChanged();
}

void MovableState::measure(QSizeF size) {
    // Only the first non-empty size is kept; an empty one, such as before layout, is ignored.
    if (!m_viewSize.isEmpty() || size.isEmpty()) {
        return;
    }
    m_viewSize = size;
    emit viewSizeChanged();
}

void MovableState::dragChanged(QPointF location) {
    if (!m_grabOffset.has_value()) {
        // The first change only records the pointer minus the centre. A pointer at (120,80) over a
        // view centred at (100,100) gives an offset of (20,-20).
        m_grabOffset = location - position();
        emit draggingChanged();
        return;
    }
    setPos(clampCentre(location - *m_grabOffset, m_viewSize, m_container));
}

void MovableState::dragEnded() {
    if (!m_grabOffset.has_value()) {
        return;
    }
    m_grabOffset.reset();
    emit draggingChanged();
}

QVariant MovableState::posVariant() const {
    return m_pos.has_value() ? QVariant(*m_pos) : QVariant();
}

void MovableState::setPosVariant(const QVariant& pos) {
    // A null or non-point value clears pos, so the view goes back to the container's centre.
    setPos(pos.canConvert<QPointF>() && !pos.isNull() ? std::optional<QPointF>(pos.toPointF())
                                                      : std::nullopt);
}
