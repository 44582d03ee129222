#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "ui/models/datasourcebaseonidx.h"

namespace {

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
        QAbstractItemModelTester tester(&source,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        source.resetRows(3);
        const QList<DataItem> before = source.items();
        QCOMPARE(indexes(source), (QList<int>{0, 1, 2}));

        // Same size, yet every row is a new one, so every view fetches again.
        source.resetRows(3);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(source.items().at(row).d, row);
            QVERIFY(!(source.items().at(row) == before.at(row)));
        }
        source.resetRows(0);
        QCOMPARE(source.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(DataSourceBaseOnIdxTest)
#include "datasourcebaseonidx_test.moc"
