/*
 * Tests for makeMessageBoxButtons and MessageBoxStack. Boxes are pushed with append, and buttons()
 * exposes the top box's buttons as a list model. Pressing a row pops the top box before its
 * matching action runs. The tests check which buttons appear for which actions and in what order,
 * last-in-first-out order and msgboxesChanged counts, removal by id that runs no action, and
 * guardedAction skipping its callable once its owner is destroyed. loggingBox builds boxes whose
 * actions write their names into a list the test owns, so a test can see which action ran and
 * when.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <memory>

#include "ui/kit/messageboxbutton.h"
#include "ui/kit/messageboxstack.h"

using namespace Qt::StringLiterals;

namespace {

// A box whose actions append their name to `log`; an empty name leaves the
// action out.
MessageBox loggingBox(QStringList* log, const QString& primary, const QString& secondary) {
    MessageBox box;
    box.icon = MessageIcon::Question;
    box.title = u"Confirm?"_s;
    box.message = u"never shown"_s;
    box.primaryBtn = u"Yes"_s;
    box.secondaryBtn = u"No"_s;
    // A button exists only for an action that is set, so buttonsFollowTheActions gets no buttons
    // from a box with neither action, even though both captions are filled in.
    if (!primary.isEmpty()) {
        // The raw pointer is captured, so the list must outlive any press of this box's buttons;
        // each test keeps it as a local beside the stack.
        box.primaryAction = [log, primary] { log->append(primary); };
    }
    if (!secondary.isEmpty()) {
        box.secondaryAction = [log, secondary] { log->append(secondary); };
    }
    return box;
}

// An object for guardedAction to watch; runs counts how often the guarded primary action reached
// it.
class Owner : public QObject {
public:
    int runs = 0;
};

}  // namespace

class MessageBoxStackTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives which actions are set and the expected titles and roles in button order. With
    // both set, the secondary (No, Cancel) comes before the primary (Yes, None).
    void buttonsFollowTheActions_data() {
        QTest::addColumn<bool>("primary");
        QTest::addColumn<bool>("secondary");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QList<int>>("roles");
        QTest::newRow("both") << true << true << QStringList{u"No"_s, u"Yes"_s}
                              << QList<int>{ButtonRole::Cancel, ButtonRole::None};
        QTest::newRow("primary only")
            << true << false << QStringList{u"Yes"_s} << QList<int>{ButtonRole::None};
        QTest::newRow("secondary only")
            << false << true << QStringList{u"No"_s} << QList<int>{ButtonRole::Cancel};
        QTest::newRow("neither") << false << false << QStringList{} << QList<int>{};
    }

    void buttonsFollowTheActions() {
        QFETCH(bool, primary);
        QFETCH(bool, secondary);
        QFETCH(QStringList, titles);
        QFETCH(QList<int>, roles);
        QStringList log;
        const MessageBox box = loggingBox(&log, primary ? u"primary"_s : QString(),
                                          secondary ? u"secondary"_s : QString());
        // No button is pressed here, so only the titles, roles and ids are read.
        const std::vector<MessageBoxButton> buttons = makeMessageBoxButtons(box, [] {});
        QStringList gotTitles;
        QList<int> gotRoles;
        for (const MessageBoxButton& button : buttons) {
            gotTitles << button.title;
            gotRoles << button.role;
        }
        QCOMPARE(gotTitles, titles);
        QCOMPARE(gotRoles, roles);
        // With two buttons, their ids must differ.
        if (buttons.size() == 2) {
            QVERIFY(buttons[0].id != buttons[1].id);
        }
    }

    void emptyCaptionIsKept() {
        QStringList log;
        MessageBox box = loggingBox(&log, u"primary"_s, QString());
        // The action stays set, so the button is still made, with an empty title rather than being
        // left out.
        box.primaryBtn.clear();
        const auto buttons = makeMessageBoxButtons(box, [] {});
        QCOMPARE(buttons.size(), size_t(1));
        QCOMPARE(buttons[0].title, QString());
    }

    void pressPopsBeforeTheActionRuns() {
        MessageBoxStack stack;
        QStringList log;
        MessageBox box = loggingBox(&log, u"primary"_s, u"secondary"_s);
        // The action sees the stack as it is after the pop.
        box.primaryAction = [&] { log << u"primary sees %1 boxes"_s.arg(stack.count()); };
        stack.append(loggingBox(&log, u"older"_s, QString()));
        stack.append(box);
        // Only the top box's two buttons are listed: row 0 is No, row 1 is Yes.
        QCOMPARE(stack.buttons()->rowCount(), 2);

        // Row 1 is the primary because the secondary comes first. The log then reads one box,
        // which shows the pop happened before the action ran.
        stack.buttons()->press(1);
        QCOMPARE(log, QStringList{u"primary sees 1 boxes"_s});
        QCOMPARE(stack.count(), 1);
        QCOMPARE(stack.buttons()->rowCount(), 1);  // the older box's own buttons
        // The older box has only a primary action, so its single row 0 runs it and empties the
        // stack.
        stack.buttons()->press(0);
        QCOMPARE(log.last(), u"older"_s);
        QCOMPARE(stack.count(), 0);
    }

    void actionThatShowsABoxMakesItTheTop() {
        MessageBoxStack stack;
        MessageBox box;
        box.primaryBtn = u"Next"_s;
        // The pressed box is popped before this runs, so the appended box becomes the only one and
        // the top.
        box.primaryAction = [&stack] {
            MessageBox next;
            next.title = u"second"_s;
            next.primaryAction = [] {};
            stack.append(next);
        };
        stack.append(box);
        // The box has only a primary action, so it is row 0.
        stack.buttons()->press(0);
        QCOMPARE(stack.count(), 1);
        QCOMPARE(stack.topTitle(), u"second"_s);
    }

    void lastInFirstOut() {
        MessageBoxStack stack;
        QSignalSpy changed(&stack, &MessageBoxStack::msgboxesChanged);
        QVERIFY(!stack.top().has_value());
        MessageBox first;
        first.title = u"first"_s;
        first.icon = MessageIcon::Error;
        MessageBox second;
        second.title = u"second"_s;
        stack.append(first);
        stack.append(second);
        // One change for each append.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(stack.top()->id, second.id);
        QCOMPARE(stack.topTitle(), u"second"_s);
        stack.pop();
        QCOMPARE(stack.topTitle(), u"first"_s);
        QCOMPARE(stack.topIcon(), MessageIcon::Error);
        // topId is the top box's uuid as text without braces. The pop adds a third change.
        QCOMPARE(stack.topId(), first.id.toString(QUuid::WithoutBraces));
        QCOMPARE(changed.size(), 3);
    }

    void popOnEmptyAnnouncesNothing() {
        MessageBoxStack stack;
        QSignalSpy changed(&stack, &MessageBoxStack::msgboxesChanged);
        // Popping an empty stack neither signals nor fails.
        stack.pop();
        QCOMPARE(changed.size(), 0);
        QCOMPARE(stack.count(), 0);
        QVERIFY(!stack.hasTop());
    }

    // A box whose cause has gone is taken away wherever it is, its actions
    // unrun; the box on top then shows with its own buttons.
    void removeTakesOneBoxByItsId() {
        MessageBoxStack stack;
        int ran = 0;
        MessageBox lower;
        lower.title = u"lower"_s;
        lower.primaryAction = [&ran] { ++ran; };
        MessageBox upper;
        upper.title = u"upper"_s;
        upper.primaryBtn = u"OK"_s;
        upper.primaryAction = [&ran] { ++ran; };
        stack.append(lower);
        stack.append(upper);
        // The spy starts after both appends, so it counts only the removals.
        QSignalSpy changed(&stack, &MessageBoxStack::msgboxesChanged);

        QVERIFY(stack.remove(lower.id));
        QCOMPARE(stack.count(), 1);
        QCOMPARE(stack.topTitle(), u"upper"_s);
        // A second remove of the same id returns false and emits nothing, which keeps the change
        // count at 2.
        QVERIFY(!stack.remove(lower.id));
        QVERIFY(stack.remove(upper.id));
        QCOMPARE(stack.count(), 0);
        QCOMPARE(stack.buttons()->rowCount(), 0);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(ran, 0);
    }

    void boxWithoutActionsStaysUntilPopped() {
        MessageBoxStack stack;
        stack.append(MessageBox{});
        QCOMPARE(stack.buttons()->rowCount(), 0);
        stack.buttons()->press(0);  // nothing there to press
        QCOMPARE(stack.count(), 1);
        // Only pop takes away a box that has no buttons.
        stack.pop();
        QCOMPARE(stack.count(), 0);
    }

    void freshBoxesHaveDistinctIds() {
        const MessageBox a;
        const MessageBox b;
        // Each default-made MessageBox gets its own non-null id.
        QVERIFY(!a.id.isNull());
        QVERIFY(a.id != b.id);
    }

    void guardedActionDoesNotOutliveItsOwner() {
        MessageBoxStack stack;
        auto owner = std::make_unique<Owner>();
        int plainRuns = 0;
        MessageBox box;
        // guardedAction accepts a callable that takes the owner or one that takes nothing. The box
        // is appended twice so that one copy is left to press after the owner is gone.
        box.primaryAction = guardedAction(owner.get(), [](Owner* o) { ++o->runs; });
        box.secondaryAction = guardedAction(owner.get(), [&plainRuns] { ++plainRuns; });
        stack.append(box);
        stack.append(box);

        stack.buttons()->press(1);  // primary, owner alive
        QCOMPARE(owner->runs, 1);
        owner.reset();
        // The model is gone: both buttons still close the box, neither action runs.
        stack.buttons()->press(0);
        QCOMPARE(stack.count(), 0);
        QCOMPARE(plainRuns, 0);
    }

    void buttonModelPassesTheModelTester() {
        MessageBoxStack stack;
        // The tester watches the model through the appends and pops below and fails the test on
        // any broken model contract.
        QAbstractItemModelTester tester(stack.buttons(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList log;
        stack.append(loggingBox(&log, u"a"_s, u"b"_s));
        stack.append(loggingBox(&log, u"a"_s, QString()));
        // The top box has only a primary action, so row 0 is Yes with role None.
        const QModelIndex first = stack.buttons()->index(0);
        QCOMPARE(first.data(MessageBoxButtonModel::TitleRole).toString(), u"Yes"_s);
        QCOMPARE(first.data(MessageBoxButtonModel::ButtonRoleRole).toInt(), int(ButtonRole::None));
        QVERIFY(!first.data(MessageBoxButtonModel::IdRole).toString().isEmpty());
        stack.pop();
        stack.pop();
        QCOMPARE(stack.buttons()->rowCount(), 0);
    }
};

QTEST_MAIN(MessageBoxStackTest)
#include "messageboxstack_test.moc"
