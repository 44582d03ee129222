#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantAnimation>
#include <functional>
#include <optional>

#include "ui/kit/navigationpagemodel.h"

// The pages of the content area, bottom first; the last one is shown. Tabs are
// stored and handed back, never compared, so any value can serve as a tab.
//
// With `boundWidth` set, push, pop and switchTab slide the pages over 300 ms:
// `gestureOffset` holds the slide's target while it runs (null otherwise) and
// `slideOffset` the animated value the pages are drawn at. Without a width every
// change is immediate.
class SimpleNavigationStack : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(NavigationPageModel* viewStack READ viewStack CONSTANT)
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    Q_PROPERTY(QVariant currentTab READ currentTab NOTIFY currentTabChanged)
    Q_PROPERTY(QVariant gestureOffset READ gestureOffsetVariant NOTIFY gestureOffsetChanged)
    Q_PROPERTY(QVariant boundWidth READ boundWidthVariant WRITE setBoundWidthVariant NOTIFY
                   boundWidthChanged)
    Q_PROPERTY(double slideOffset READ slideOffset NOTIFY slideOffsetChanged)

public:
    static constexpr int kSlideMs = 300;

    explicit SimpleNavigationStack(QObject* parent = nullptr);
    SimpleNavigationStack(std::optional<double> boundWidth, QObject* parent = nullptr);

    NavigationPageModel* viewStack() { return &m_pages; }
    const QList<IdentifiedView>& pages() const { return m_pages.pages(); }
    int depth() const { return static_cast<int>(m_pages.pages().size()); }
    QVariant currentTab() const { return m_currentTab; }
    std::optional<double> gestureOffset() const { return m_gestureOffset; }
    std::optional<double> boundWidth() const { return m_boundWidth; }
    void setBoundWidth(std::optional<double> width);
    double slideOffset() const { return m_slideOffset; }

    // Runs one slide of the offset from `from` to `to`; `completion` runs when it
    // ends. While a slide runs a second one is refused and its completion runs at once.
    void animate(double from, double to, std::function<void()> completion = {});

    Q_INVOKABLE void push(const QVariant& view, const QVariant& tab,
                          const QVariantMap& properties = {});
    Q_INVOKABLE void pop();
    // Replaces the whole stack by this one page.
    Q_INVOKABLE void switchTab(const QVariant& view, const QVariant& tab,
                               const QVariantMap& properties = {});

    Q_INVOKABLE double opacity(int index) const;
    Q_INVOKABLE double offset(int index) const;

signals:
    void depthChanged();
    void currentTabChanged();
    void gestureOffsetChanged();
    void boundWidthChanged();
    void slideOffsetChanged();

private:
    QVariant gestureOffsetVariant() const;
    QVariant boundWidthVariant() const;
    void setBoundWidthVariant(const QVariant& width);
    void setCurrentTab(const QVariant& tab);
    void setGestureOffset(std::optional<double> offset);
    void setSlideOffset(double offset);
    void removeTop();
    void replaceWith(const QVariant& view, const QVariant& tab, const QVariantMap& properties);

    NavigationPageModel m_pages;
    QVariant m_currentTab;
    std::optional<double> m_gestureOffset;
    std::optional<double> m_boundWidth;
    double m_slideOffset = 0;
    QVariantAnimation m_slide;
};
