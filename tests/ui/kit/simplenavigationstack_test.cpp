/*
 * Tests for SimpleNavigationStack, a stack of pages that each carry a tab, exposed to views
 * through viewStack() as a model. Built without a width, push, pop and switchTab take effect at
 * once. Built with a width, they run a slide through animate: gestureOffset holds a value while
 * the slide runs and is cleared when it ends. opacity and offset per index give what the view
 * draws. Once nothing slides, only the top page is opaque, and the page below sits one width to
 * the left. Tests that use QTRY spin the event loop until a slide finishes.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "ui/kit/simplenavigationstack.h"

using namespace Qt::StringLiterals;

namespace {

enum Tab { Home, Devices, Tasks, Share };

// startsEmpty asks for indices past the depth and gets 0 for each of them.
QList<double> opacities(const SimpleNavigationStack& stack, int count) {
    QList<double> result;
    for (int i = 0; i < count; ++i) {
        result << stack.opacity(i);
    }
    return result;
}

QList<double> offsets(const SimpleNavigationStack& stack, int count) {
    QList<double> result;
    for (int i = 0; i < count; ++i) {
        result << stack.offset(i);
    }
    return result;
}

}  // namespace

class SimpleNavigationStackTest : public QObject {
    Q_OBJECT

private slots:
    void startsEmpty() {
        SimpleNavigationStack stack;
        QCOMPARE(stack.depth(), 0);
        QVERIFY(!stack.currentTab().isValid());
        QVERIFY(!stack.gestureOffset().has_value());
        QVERIFY(!stack.boundWidth().has_value());
        QCOMPARE(opacities(stack, 3), (QList<double>{0, 0, 0}));
    }

    void pushShowsOnlyTheTopPage() {
        SimpleNavigationStack stack;
        QAbstractItemModelTester tester(stack.viewStack(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        stack.push(u"home.qml"_s, Home);
        stack.push(u"devices.qml"_s, Devices);
        QCOMPARE(stack.depth(), 2);
        QCOMPARE(stack.currentTab().toInt(), int(Devices));
        // Without a width there is no slide, so the lower page is hidden at once.
        QCOMPARE(opacities(stack, 2), (QList<double>{0, 1}));
        QCOMPARE(offsets(stack, 2), (QList<double>{0, 0}));
        QVERIFY(!stack.gestureOffset().has_value());
    }

    void popRestoresTheTabBelow() {
        SimpleNavigationStack stack;
        stack.pop();  // empty: nothing happens
        QCOMPARE(stack.depth(), 0);
        stack.push(u"home.qml"_s, Home);
        stack.push(u"tasks.qml"_s, Tasks);
        stack.pop();
        QCOMPARE(stack.depth(), 1);
        QCOMPARE(stack.currentTab().toInt(), int(Home));
        stack.pop();
        QCOMPARE(stack.depth(), 0);
        QVERIFY(!stack.currentTab().isValid());
    }

    void switchTabReplacesEverything() {
        SimpleNavigationStack stack;
        QSignalSpy tabs(&stack, &SimpleNavigationStack::currentTabChanged);
        stack.push(u"home.qml"_s, Home);
        stack.push(u"devices.qml"_s, Devices);
        // Clear the spy so only the switch's own tab changes are counted.
        tabs.clear();
        // The map becomes the new page's properties.
        stack.switchTab(u"share.qml"_s, Share, {{u"device"_s, 7}});
        QCOMPARE(stack.depth(), 1);
        QCOMPARE(stack.pages().first().view.toString(), u"share.qml"_s);
        QCOMPARE(stack.pages().first().properties.value(u"device"_s).toInt(), 7);
        QCOMPARE(stack.currentTab().toInt(), int(Share));
        QVERIFY(!stack.gestureOffset().has_value());
        // Cleared first, then set by the push.
        QCOMPARE(tabs.size(), 2);
    }

    void everyPushIsAFreshPage() {
        SimpleNavigationStack stack;
        stack.push(u"tasks.qml"_s, Tasks);
        // The switch replaces the pushed page and the next push adds one more, so the depth is 2.
        // Both pages share a view and tab, yet each has its own id.
        stack.switchTab(u"tasks.qml"_s, Tasks);
        stack.push(u"tasks.qml"_s, Tasks);
        QCOMPARE(stack.depth(), 2);
        const QUuid a = stack.pages()[0].id;
        const QUuid b = stack.pages()[1].id;
        QVERIFY(!a.isNull());
        QVERIFY(a != b);
        // Row 1 is the top page.
        const QModelIndex top = stack.viewStack()->index(1);
        QCOMPARE(top.data(NavigationPageModel::PageIdRole).toString(),
                 b.toString(QUuid::WithoutBraces));
        QCOMPARE(top.data(NavigationPageModel::TabRole).toInt(), int(Tasks));
    }

    void slidesWhenAWidthIsKnown() {
        SimpleNavigationStack stack(200.0);
        stack.push(u"home.qml"_s, Home);
        QCOMPARE(stack.gestureOffset().value_or(-1), 0.0);  // the slide's target
        // Once the slide ends, the offset is cleared and the page rests at 0.
        QTRY_VERIFY(!stack.gestureOffset().has_value());
        QCOMPARE(stack.offset(0), 0.0);

        stack.push(u"devices.qml"_s, Devices);
        // While the slide runs the page below stays visible.
        QCOMPARE(opacities(stack, 2), (QList<double>{1, 1}));
        QTRY_VERIFY(!stack.gestureOffset().has_value());
        QCOMPARE(opacities(stack, 2), (QList<double>{0, 1}));
        // The covered page ends one width (200) to the left while the top page sits at 0.
        QCOMPARE(offsets(stack, 2), (QList<double>{-200, 0}));
    }

    void popSlidesOutThenRemoves() {
        SimpleNavigationStack stack(100.0);
        stack.push(u"home.qml"_s, Home);
        stack.push(u"tasks.qml"_s, Tasks);
        QTRY_VERIFY(!stack.gestureOffset().has_value());
        // With a width, pop first slides the top page out and removes it only when the slide
        // completes.
        stack.pop();
        QCOMPARE(stack.depth(), 2);  // still sliding out
        QTRY_COMPARE(stack.depth(), 1);
        QCOMPARE(stack.currentTab().toInt(), int(Home));
        QTRY_VERIFY(!stack.gestureOffset().has_value());
    }

    void switchWithWidthEndsWithOneUnslidPage() {
        SimpleNavigationStack stack(100.0);
        stack.push(u"home.qml"_s, Home);
        QTRY_VERIFY(!stack.gestureOffset().has_value());
        // The switch slides out before it replaces the pages.
        stack.switchTab(u"share.qml"_s, Share);
        // A page pushed while the switch slides out is dropped by the switch.
        stack.push(u"late.qml"_s, Devices);
        QTRY_VERIFY(!stack.gestureOffset().has_value());
        QCOMPARE(stack.depth(), 1);
        QCOMPARE(stack.pages().first().view.toString(), u"share.qml"_s);
        QCOMPARE(stack.currentTab().toInt(), int(Share));
        QCOMPARE(stack.offset(0), 0.0);
    }

    void secondSlideIsRefused() {
        SimpleNavigationStack stack;
        int firstDone = 0;
        int secondDone = 0;
        // With no width, animate is called directly: one slide from 0 to 50 with a completion. The
        // second call is refused while the first runs: its completion fires at once, and the
        // offset stays at the first slide's target of 50.
        stack.animate(0, 50, [&] { ++firstDone; });
        stack.animate(10, 20, [&] { ++secondDone; });
        QCOMPARE(secondDone, 1);  // at once
        QCOMPARE(stack.gestureOffset().value_or(-1), 50.0);
        QCOMPARE(firstDone, 0);
        QTRY_COMPARE(firstDone, 1);
        QVERIFY(!stack.gestureOffset().has_value());
    }

    void pendingCompletionIsDroppedWithTheStack() {
        auto stack = std::make_unique<SimpleNavigationStack>(100.0);
        stack->push(u"home.qml"_s, Home);
        QTRY_VERIFY(!stack->gestureOffset().has_value());
        stack->pop();
        // The stack is freed while the pop's slide is still running, so its pending completion
        // must never run.
        stack.reset();
        // Nothing may touch the freed stack; the sanitizer build checks this.
        QTest::qWait(2 * SimpleNavigationStack::kSlideMs);
    }
};

QTEST_MAIN(SimpleNavigationStackTest)
#include "simplenavigationstack_test.moc"
