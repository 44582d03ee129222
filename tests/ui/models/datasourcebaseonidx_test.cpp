/*
 * Tests DataSourceBaseOnIdx, a list model whose rows are DataItems holding their row number d and
 * an identity. Two items compare equal only while a row keeps its identity, so a view treats a
 * renewed row as a new one. resetRows renews every row, removeRows drops a range and renews the
 * rows after it, and replaceRow renews one row; each test checks these against the signals a view
 * receives. A QAbstractItemModelTester watches each model for broken model rules. fetchRowsFrom
 * attaches an object whose two member functions supply the item and selected roles by row number.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "ui/models/datasourcebaseonidx.h"

namespace {

// Collects each item's d, the row number it carries, in row order.
QList<int> indexes(const DataSourceBaseOnIdx& source) {
    QList<int> result;
    for (const DataItem& item : source.items()) {
        result.append(item.d);
    }
    return result;
}

}  // namespace

class DataSourceBaseOnIdxTest : public QObject {
    Q_OBJECT

private slots:
    void resetRowsMakesEveryRowNew() {
        DataSourceBaseOnIdx source;
        // In QtTest mode the tester turns any broken model rule into a failure of this test.
        QAbstractItemModelTester tester(&source,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        source.resetRows(3);
        const QList<DataItem> before = source.items();
        QCOMPARE(indexes(source), (QList<int>{0, 1, 2}));

        // Same size, yet every row is a new one, so every view fetches again.
        source.resetRows(3);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(source.items().at(row).d, row);
            // After the second reset each item compares unequal to its old self, even though d is
            // the same.
            QVERIFY(!(source.items().at(row) == before.at(row)));
        }
        source.resetRows(0);
        QCOMPARE(source.rowCount(), 0);
    }

    // Five rows, then one removal: which rows stay the same rows and which
    // are new, and what the list announced.
    void removeRowsRenumbersOnlyTheLaterRows_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("done");
        QTest::addColumn<QList<int>>("keptRows");  // rows still holding their old object
        QTest::addColumn<int>("newCount");
        // "middle": removing row 2 of rows 0 to 4 leaves rows 0 and 1 as they were. Old rows 3 and
        // 4 become rows 2 and 3 with new identities, leaving 4 rows of which 2 are kept.
        QTest::newRow("middle") << 2 << 1 << true << QList<int>{0, 1} << 4;
        QTest::newRow("last") << 4 << 1 << true << QList<int>{0, 1, 2, 3} << 4;
        // Removing the first two rows shifts every remaining row, so none keeps its old object.
        QTest::newRow("first two") << 0 << 2 << true << QList<int>{} << 3;
        // Rows 3 to 5 run past the 5 rows, so removeRows refuses and changes nothing.
        QTest::newRow("past the end") << 3 << 3 << false << QList<int>{0, 1, 2, 3, 4} << 5;
        // Removing nothing at row 1 succeeds and removes no row. It still renews rows 1 to 4 and
        // announces them, so only row 0 is kept.
        QTest::newRow("nothing, inside") << 1 << 0 << true << QList<int>{0} << 5;
        // Removing nothing at the end renews no row, so no dataChanged is sent.
        QTest::newRow("nothing, at the end") << 5 << 0 << true << QList<int>{0, 1, 2, 3, 4} << 5;
        // A negative start is refused and leaves the list untouched.
        QTest::newRow("negative start") << -1 << 1 << false << QList<int>{0, 1, 2, 3, 4} << 5;
    }

    void removeRowsRenumbersOnlyTheLaterRows() {
        QFETCH(int, row);
        QFETCH(int, count);
        QFETCH(bool, done);
        QFETCH(QList<int>, keptRows);
        QFETCH(int, newCount);

        DataSourceBaseOnIdx source;
        QAbstractItemModelTester tester(&source,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        source.resetRows(5);
        const QList<DataItem> before = source.items();
        QSignalSpy removed(&source, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&source, &QAbstractItemModel::dataChanged);

        QCOMPARE(source.removeRows(row, count), done);

        QCOMPARE(source.rowCount(), newCount);
        QList<int> expectedIndexes;
        for (int r = 0; r < newCount; ++r) {
            expectedIndexes.append(r);
        }
        QCOMPARE(indexes(source), expectedIndexes);
        for (int r = 0; r < newCount; ++r) {
            // Kept means the row still holds its old identity.
            const bool kept = source.items().at(r) == before.at(r);
            QCOMPARE(kept, keptRows.contains(r));
        }
        // rowsRemoved fires only for a successful removal of at least one row.
        QCOMPARE(removed.size(), done && count > 0 ? 1 : 0);
        // Views learn of the renumbered rows in one notice.
        QCOMPARE(changed.size(), keptRows.size() < newCount ? 1 : 0);
        // The model's own roles show the same.
        for (int r = 0; r < newCount; ++r) {
            QCOMPARE(source.data(source.index(r), DataSourceBaseOnIdx::DRole).toInt(), r);
        }
    }

    void replaceRowGivesOneRowANewIdentity() {
        DataSourceBaseOnIdx source;
        QAbstractItemModelTester tester(&source,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        source.resetRows(3);
        const QList<DataItem> before = source.items();
        QSignalSpy changed(&source, &QAbstractItemModel::dataChanged);
        // replaceRow renews row 1 only: d stays 1 while the identity changes, and rows 0 and 2 are
        // untouched.
        QVERIFY(source.replaceRow(1));
        QVERIFY(source.items().at(0) == before.at(0));
        QVERIFY(!(source.items().at(1) == before.at(1)));
        QCOMPARE(source.items().at(1).d, 1);
        QVERIFY(source.items().at(2) == before.at(2));
        QCOMPARE(changed.size(), 1);
        const auto roles = source.roleNames();
        QCOMPARE(roles.value(DataSourceBaseOnIdx::DRole), QByteArray("d"));
        QCOMPARE(roles.value(DataSourceBaseOnIdx::ItemIdRole), QByteArray("itemId"));
        // ItemIdRole reports the new identity, so it no longer matches the old item's.
        QVERIFY(source.data(source.index(1), DataSourceBaseOnIdx::ItemIdRole) !=
                QVariant::fromValue<quint64>(before.at(1).identity));
        // With 3 rows, row 3 and row -1 are out of range and refused.
        QVERIFY(!source.replaceRow(3));
        QVERIFY(!source.replaceRow(-1));
    }

    // A view binds to "item" and "selected" alone: each is read through the
    // filling model when the row is new or renewed, "selected" also after
    // every change of the ticks, and a gone model reads as nothing.
    void itemAndSelectedRolesReadThroughTheFillingModel() {
        DataSourceBaseOnIdx source;
        QAbstractItemModelTester tester(&source,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        source.resetRows(3);
        // Before any filling model is attached, item reads as null and selected as false.
        QVERIFY(source.data(source.index(0), DataSourceBaseOnIdx::ItemRole).isNull());
        QCOMPARE(source.data(source.index(0), DataSourceBaseOnIdx::SelectedRole), QVariant(false));
        const auto roles = source.roleNames();
        QCOMPARE(roles.value(DataSourceBaseOnIdx::ItemRole), QByteArray("item"));
        QCOMPARE(roles.value(DataSourceBaseOnIdx::SelectedRole), QByteArray("selected"));

        struct Filler : QObject {
            QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
            int ticked = 1;
            QVariant nameAt(int d) const { return names.value(d); }
            bool isTicked(int d) const { return d == ticked; }
        };
        auto filler = std::make_unique<Filler>();
        QSignalSpy changed(&source, &QAbstractItemModel::dataChanged);
        // Attaching the filler fills every row and announces it in one dataChanged.
        fetchRowsFrom(&source, filler.get(), &Filler::nameAt, &Filler::isTicked);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(source.data(source.index(2), DataSourceBaseOnIdx::ItemRole),
                 QVariant(QStringLiteral("c")));
        QVERIFY(source.data(source.index(1), DataSourceBaseOnIdx::SelectedRole).toBool());

        filler->names[2] = QStringLiteral("c2");
        // Renewing row 2 reads its item again, so the changed name shows.
        QVERIFY(source.replaceRow(2));
        QCOMPARE(source.data(source.index(2), DataSourceBaseOnIdx::ItemRole),
                 QVariant(QStringLiteral("c2")));

        // The tick moves from row 1 to row 0, and refreshSelected announces it in one notice.
        filler->ticked = 0;
        changed.clear();
        source.refreshSelected();
        QCOMPARE(changed.count(), 1);
        // The notice spans the whole list, row 0 to row 2, not only the two rows whose tick
        // changed, and it names only SelectedRole.
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 0);
        QCOMPARE(changed.at(0).at(1).value<QModelIndex>().row(), 2);
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(),
                 QList<int>{DataSourceBaseOnIdx::SelectedRole});
        QVERIFY(source.data(source.index(0), DataSourceBaseOnIdx::SelectedRole).toBool());

        // Once the filler is destroyed, its rows read as null and false instead of calling it.
        filler.reset();
        QVERIFY(source.data(source.index(2), DataSourceBaseOnIdx::ItemRole).isNull());
        QCOMPARE(source.data(source.index(0), DataSourceBaseOnIdx::SelectedRole), QVariant(false));
        // Nothing to announce for an empty list.
        DataSourceBaseOnIdx empty;
        QSignalSpy emptyChanged(&empty, &QAbstractItemModel::dataChanged);
        empty.refreshSelected();
        QCOMPARE(emptyChanged.count(), 0);
    }
};

QTEST_GUILESS_MAIN(DataSourceBaseOnIdxTest)
#include "datasourcebaseonidx_test.moc"
