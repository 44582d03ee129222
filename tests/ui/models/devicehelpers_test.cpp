/*
 * Table-driven tests for small helpers the device pages use: the icon name for a device type, the
 * address text shown for a device, and the checks and readings of IP and port text typed into
 * forms. A further test covers narrowing a port to the 32 bits the facade takes. Each row pins one
 * input, including empty, padded, signed and overflowing text, to its exact result.
 */
#include <QTest>

#include "bridge/serveritem.h"
#include "core/records/serverinfo.h"
#include "ui/models/devicehelpers.h"
#include "ui/models/facadeport.h"
#include "ui/models/formchecks.h"

class DeviceHelpersTest : public QObject {
    Q_OBJECT

private slots:
    void iconNameByDeviceType_data() {
        QTest::addColumn<QString>("devType");
        QTest::addColumn<QString>("icon");
        QTest::newRow("mac") << QStringLiteral("mac") << QStringLiteral("mac-device");
        QTest::newRow("android") << QStringLiteral("android") << QStringLiteral("android-device");
        QTest::newRow("ios") << QStringLiteral("ios") << QStringLiteral("iphone-device");
        QTest::newRow("win") << QStringLiteral("win") << QStringLiteral("win-device");
        // Matching is exact: another case, a leading space or an unknown type gives an empty name.
        QTest::newRow("case matters") << QStringLiteral("Mac") << QStringLiteral("");
        QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("");
        QTest::newRow("unknown") << QStringLiteral("linux") << QStringLiteral("");
        QTest::newRow("padded") << QStringLiteral(" mac") << QStringLiteral("");
    }
    void iconNameByDeviceType() {
        QFETCH(QString, devType);
        QFETCH(QString, icon);
        QCOMPARE(deviceIconName(devType), icon);
    }

    void addressTextShowsOnlyOtherPorts_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("text");
        // Only port 20168 is left out of the text. Any other port, even 0, follows the address
        // after a colon.
        QTest::newRow("default port") << 20168 << QStringLiteral("192.168.1.7");
        QTest::newRow("next port") << 20169 << QStringLiteral("192.168.1.7:20169");
        QTest::newRow("zero") << 0 << QStringLiteral("192.168.1.7:0");
    }
    void addressTextShowsOnlyOtherPorts() {
        QFETCH(int, port);
        QFETCH(QString, text);
        QCOMPARE(deviceAddressText(QStringLiteral("192.168.1.7"), port), text);
        // The ServerItem overload must give the same text as the overload taking an address and a
        // port.
        const ServerItem item(MarlquinUdpServer::ServerItem("192.168.1.7", port, ServerInfo{}));
        QCOMPARE(deviceAddressText(item), text);
    }

    void ipCheck_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("address") << QStringLiteral("192.168.1.20") << true;
        // Only the shape is checked: four dot-separated groups of one to three digits, so 999
        // passes.
        QTest::newRow("values unchecked") << QStringLiteral("999.999.999.999") << true;
        QTest::newRow("three groups") << QStringLiteral("192.168.1") << false;
        QTest::newRow("trailing space") << QStringLiteral("192.168.1.20 ") << false;
        QTest::newRow("leading space") << QStringLiteral(" 192.168.1.20") << false;
        QTest::newRow("four digits") << QStringLiteral("1921.168.1.20") << false;
        QTest::newRow("empty group") << QStringLiteral("192..1.20") << false;
        QTest::newRow("host name") << QStringLiteral("laptop.local") << false;
        QTest::newRow("empty") << QStringLiteral("") << false;
    }
    void ipCheck() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(formchecks::isIpText(text), accepted);
    }

    void addDevicePortReading_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("port");
        // Unreadable text reads as 0, while a leading sign is read: "+80" gives 80 and "-1" stays
        // -1.
        QTest::newRow("empty") << QStringLiteral("") << qint64(0);
        QTest::newRow("letters") << QStringLiteral("abc") << qint64(0);
        QTest::newRow("plus") << QStringLiteral("+80") << qint64(80);
        QTest::newRow("minus") << QStringLiteral("-1") << qint64(-1);
        QTest::newRow("leading zeros") << QStringLiteral("0080") << qint64(80);
        // Any trailing character, even a space, makes the whole text read as 0.
        QTest::newRow("space") << QStringLiteral("80 ") << qint64(0);
        QTest::newRow("sign alone") << QStringLiteral("+") << qint64(0);
        // Values past 32 bits are kept in the 64-bit result; only text that overflows 64 bits
        // falls back to 0.
        QTest::newRow("beyond 32 bits") << QStringLiteral("4294967296") << qint64(4294967296LL);
        QTest::newRow("beyond 64 bits") << QStringLiteral("99999999999999999999") << qint64(0);
    }
    void addDevicePortReading() {
        QFETCH(QString, text);
        QFETCH(qint64, port);
        QCOMPARE(formchecks::devicePortFromText(text), port);
    }

    void settingsPortCheckAndReading_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("saved");
        QTest::newRow("highest port") << QStringLiteral("65535") << true << qint64(65535);
        // The check and the saved value are separate rules. A readable number out of range, such
        // as 65536 or -1, is refused and saves 20168.
        QTest::newRow("one too many") << QStringLiteral("65536") << false << qint64(20168);
        QTest::newRow("trailing space") << QStringLiteral("80 ") << false << qint64(0);
        // "+80" is refused by the check, yet reading it still saves 80.
        QTest::newRow("plus") << QStringLiteral("+80") << false << qint64(80);
        QTest::newRow("minus") << QStringLiteral("-1") << false << qint64(20168);
        QTest::newRow("empty") << QStringLiteral("") << true << qint64(0);
        QTest::newRow("zero") << QStringLiteral("0") << true << qint64(0);
        // Text that overflows 64 bits passes the check and saves 0, just as empty text does.
        QTest::newRow("beyond 64 bits")
            << QStringLiteral("99999999999999999999") << true << qint64(0);
    }
    void settingsPortCheckAndReading() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(qint64, saved);
        QCOMPARE(formchecks::isPortTextAccepted(text), accepted);
        QCOMPARE(formchecks::settingsPortFromText(text), saved);
    }

    void facadeTakesOnly32BitPorts() {
        // Any int32 value passes, negatives included. One past either end, 2147483648 or
        // -2147483649, gives std::nullopt.
        QCOMPARE(facadePort(20168), std::optional<int32_t>(20168));
        QCOMPARE(facadePort(-1), std::optional<int32_t>(-1));
        QCOMPARE(facadePort(2147483647LL), std::optional<int32_t>(2147483647));
        QCOMPARE(facadePort(2147483648LL), std::nullopt);
        QCOMPARE(facadePort(-2147483649LL), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(DeviceHelpersTest)
#include "devicehelpers_test.moc"
