#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

// The pictures of the four device types: our own plain silhouettes, each
// one recognisable by its shape alone, with nothing drawn on the screen.
class DevicePicturesTest : public QObject {
    Q_OBJECT

    // Drawn large, so that edges are thin beside the areas.
    static constexpr int kSide = 256;
    // Share of the drawn pixels from which a colour counts as an area.
    static constexpr int kAreaPercent = 3;

    static QImage render(const QString& name) {
        QSvgRenderer svg(QStringLiteral(MARLQUIN_SCREENS_ASSETS_DIR "/") + name +
                         QStringLiteral(".svg"));
        QImage image(kSide, kSide, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        if (!svg.isValid()) {
            return {};
        }
        QPainter painter(&image);
        svg.render(&painter);
        return image;
    }

    // The box around every drawn pixel.
    static QRect drawnBox(const QImage& image) {
        QRect box;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > 0) {
                    box |= QRect(x, y, 1, 1);
                }
            }
        }
        return box;
    }

    // The colours that cover a real part of the picture; the blends that
    // smoothing leaves along the edges each cover a thin line only.
    static QList<QRgb> areaColours(const QImage& image) {
        QHash<QRgb, int> counts;
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > 0) {
                    ++counts[image.pixel(x, y)];
                    ++drawn;
                }
            }
        }
        QList<QRgb> found;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() * 100 >= drawn * kAreaPercent) {
                found.append(it.key());
            }
        }
        return found;
    }

private slots:
    void shapeTellsTheKind_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("minAspect");
        QTest::addColumn<double>("maxAspect");
        // Width over height of what is drawn.
        QTest::newRow("laptop") << QStringLiteral("mac-device") << 1.25 << 2.0;
        QTest::newRow("desktop") << QStringLiteral("win-device") << 1.05 << 1.2;
        QTest::newRow("phone") << QStringLiteral("iphone-device") << 0.5 << 0.65;
        QTest::newRow("tablet") << QStringLiteral("android-device") << 0.75 << 0.9;
    }

    void shapeTellsTheKind() {
        QFETCH(QString, name);
        QFETCH(double, minAspect);
        QFETCH(double, maxAspect);
        const QImage image = render(name);
        QVERIFY2(!image.isNull(), qPrintable(name));
        const QRect box = drawnBox(image);
        const double aspect = double(box.width()) / box.height();
        QVERIFY2(aspect >= minAspect && aspect <= maxAspect,
                 qPrintable(QStringLiteral("%1: %2").arg(name).arg(aspect)));
    }

    // A picture is its outline and one plain fill: no emblem, mascot or
    // other mark sits on it.
    void noMarkOnAnyPicture_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"mac-device", "win-device", "iphone-device", "android-device"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }

    void noMarkOnAnyPicture() {
        QFETCH(QString, name);
        const QList<QRgb> found = areaColours(render(name));
        QVERIFY2(found.size() <= 2,
                 qPrintable(QStringLiteral("%1 uses %2 colours").arg(name).arg(found.size())));
    }
};

QTEST_MAIN(DevicePicturesTest)
#include "devicepictures_test.moc"
