/*
 * Keeps a stack of pages in a NavigationPageModel and, when a bound width is set, slides between
 * them with one QVariantAnimation driving slideOffset. push changes the model and then slides the
 * new page in. pop and switchTab slide first and change the model in the slide's completion.
 * gestureOffset stays non-null from a slide's start until a timer of the same length clears it,
 * and further slides are refused while it is set. opacity and offset read this state to place each
 * page.
 */
#include "ui/kit/simplenavigationstack.h"

#include <QEasingCurve>
#include <QTimer>

SimpleNavigationStack::SimpleNavigationStack(QObject* parent)
    : SimpleNavigationStack(std::nullopt, parent) {}

SimpleNavigationStack::SimpleNavigationStack(std::optional<double> boundWidth, QObject* parent)
    : QObject(parent), m_pages(this), m_boundWidth(boundWidth), m_slide(this) {
    m_slide.setDuration(kSlideMs);
    m_slide.setEasingCurve(QEasingCurve::InOutQuad);
    // The animation never writes pages directly. Each frame only updates slideOffset, which
    // offset() reads.
    connect(&m_slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setSlideOffset(value.toDouble()); });
}

void SimpleNavigationStack::setBoundWidth(std::optional<double> width) {
    if (m_boundWidth == width) {
        return;
    }
    m_boundWidth = width;
    emit boundWidthChanged();
}

void SimpleNavigationStack::animate(double from, double to, std::function<void()> completion) {
    // A refused slide still runs its completion at once. A pop during a slide therefore removes
    // the page with no animation.
    if (m_gestureOffset.has_value()) {
        if (completion) {
            completion();
        }
        return;
    }
    setGestureOffset(from);
    // slideOffset starts at `from` before the animation runs, so the first frame does not draw
    // pages at a stale offset.
    setSlideOffset(from);
    m_slide.stop();
    m_slide.setStartValue(from);
    m_slide.setEndValue(to);
    m_slide.start();
    setGestureOffset(to);
    // The completion runs before the slide is marked as ended, so a slide asked
    // for from inside it is refused.
    QTimer::singleShot(kSlideMs, this, [this, completion = std::move(completion)] {
        if (completion) {
            completion();
        }
        setGestureOffset(std::nullopt);
    });
}

void SimpleNavigationStack::push(const QVariant& view, const QVariant& tab,
                                 const QVariantMap& properties) {
    m_pages.append(IdentifiedView{QUuid::createUuid(), view, tab, properties});
    emit depthChanged();
    setCurrentTab(tab);
    if (m_boundWidth.has_value()) {
        // The new page is already on top and enters from the right edge. With width 400 it starts
        // at 400 with the page below it at 0, and ends at 0 with that page at -400.
        animate(*m_boundWidth, 0);
    }
}

void SimpleNavigationStack::pop() {
    if (m_pages.pages().isEmpty()) {
        return;
    }
    if (!m_boundWidth.has_value()) {
        removeTop();
        return;
    }
    QPointer<SimpleNavigationStack> self(this);
    // The top page slides out to the right and is removed only when the slide ends.
    animate(0, *m_boundWidth, [self] {
        if (!self.isNull()) {
            self->removeTop();
        }
    });
}

void SimpleNavigationStack::switchTab(const QVariant& view, const QVariant& tab,
                                      const QVariantMap& properties) {
    if (!m_boundWidth.has_value()) {
        replaceWith(view, tab, properties);
        return;
    }
    QPointer<SimpleNavigationStack> self(this);
    // The completion runs while gestureOffset is still set. The push inside replaceWith is
    // therefore refused its own slide, and the new page appears at once.
    animate(0, *m_boundWidth, [self, view, tab, properties] {
        if (!self.isNull()) {
            self->replaceWith(view, tab, properties);
        }
    });
}

// The top page is always visible. The page just below it shows only during a slide, and every
// other page is hidden. With depth 3: index 2 gives 1, index 1 gives 1 only while sliding, index 0
// gives 0. On an empty stack top is -1, and the guard keeps index -1 from matching.
double SimpleNavigationStack::opacity(int index) const {
    const int top = depth() - 1;
    if (index == top && top >= 0) {
        return 1;
    }
    if (m_gestureOffset.has_value() && index == top - 1 && index >= 0) {
        return 1;
    }
    return 0;
}

double SimpleNavigationStack::offset(int index) const {
    if (!m_boundWidth.has_value()) {
        return 0;
    }
    // Outside a slide g is 0, so the top page sits at 0 and every lower page one width to the
    // left.
    const double g = m_gestureOffset.has_value() ? m_slideOffset : 0;
    return index == depth() - 1 ? g : g - *m_boundWidth;
}

QVariant SimpleNavigationStack::gestureOffsetVariant() const {
    return m_gestureOffset.has_value() ? QVariant(*m_gestureOffset) : QVariant();
}

QVariant SimpleNavigationStack::boundWidthVariant() const {
    return m_boundWidth.has_value() ? QVariant(*m_boundWidth) : QVariant();
}

void SimpleNavigationStack::setBoundWidthVariant(const QVariant& width) {
    bool ok = false;
    const double value = width.toDouble(&ok);
    // An invalid, null or non-numeric value clears the width, which makes every change immediate.
    setBoundWidth(width.isValid() && !width.isNull() && ok ? std::optional<double>(value)
                                                           : std::nullopt);
}

void SimpleNavigationStack::setCurrentTab(const QVariant& tab) {
    // Every assignment is announced, as the navigation column expects.
    m_currentTab = tab;
    emit currentTabChanged();
}

void SimpleNavigationStack::setGestureOffset(std::optional<double> offset) {
    if (m_gestureOffset == offset) {
        return;
    }
    m_gestureOffset = offset;
    emit gestureOffsetChanged();
}

void SimpleNavigationStack::setSlideOffset(double offset) {
    if (m_slideOffset == offset) {
        return;
    }
    m_slideOffset = offset;
    emit slideOffsetChanged();
}

void SimpleNavigationStack::removeTop() {
    m_pages.removeLast();
    emit depthChanged();
    const QList<IdentifiedView>& pages = m_pages.pages();
    // The current tab follows the new top page's tab, or becomes null when the stack is empty.
    setCurrentTab(pages.isEmpty() ? QVariant() : pages.last().tab);
}

void SimpleNavigationStack::replaceWith(const QVariant& view, const QVariant& tab,
                                        const QVariantMap& properties) {
    m_pages.clear();
    // Listeners see depth 0 and a null tab before push announces depth 1 and the new tab.
    emit depthChanged();
    setCurrentTab(QVariant());
    push(view, tab, properties);
}
