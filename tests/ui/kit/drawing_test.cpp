/*
 * Qt tests of the kit's drawing helpers: hex colour parsing, fit and fill sizing and scaling, the
 * named-image cache (its keys, the order of its folders, and when it reads an asset again), and
 * the movable card's clamping and drag state. Each data-driven slot takes its rows from the
 * matching _data slot.
 */
#include <QColor>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "ui/kit/colorfromhex.h"
#include "ui/kit/imagefit.h"
#include "ui/kit/movablestate.h"
#include "ui/kit/scaledimagecache.h"

using namespace Qt::StringLiterals;

namespace {

// On a failed save, QVERIFY only returns from this helper. The calling test goes on.
void writePng(const QString& path, QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QVERIFY(image.save(path, "PNG"));
}

}  // namespace

class DrawingTest : public QObject {
    Q_OBJECT

private slots:
    // The expected colours follow from reading hex digits as one number and keeping its lowest 24
    // bits. "#FFF" is 0x000FFF, which gives (0, 15, 255). "#80FF0000" keeps FF0000. "#FF80zz"
    // stops at 0xFF80, which gives (0, 255, 128). Input that yields no digits gives black.
    void colorFromHexReadsLikeAScanner_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("with #") << u"#FF8000"_s << QColor(255, 128, 0);
        QTest::newRow("without #") << u"FF8000"_s << QColor(255, 128, 0);
        QTest::newRow("lower case") << u"#02baff"_s << QColor(2, 186, 255);
        QTest::newRow("0x prefix") << u"0xFF8000"_s << QColor(255, 128, 0);
        QTest::newRow("leading space") << u"  FF8000"_s << QColor(255, 128, 0);
        QTest::newRow("three digits, no shorthand") << u"#FFF"_s << QColor(0, 15, 255);
        QTest::newRow("eight digits, lowest 24 bits") << u"#80FF0000"_s << QColor(255, 0, 0);
        QTest::newRow("stops at a non-digit") << u"#FF80zz"_s << QColor(0, 255, 128);
        QTest::newRow("overflow saturates") << u"#FFFFFFFFFFFFFFFFFF12"_s << QColor(255, 255, 255);
        QTest::newRow("lone #") << u"#"_s << QColor(0, 0, 0);
        QTest::newRow("empty") << QString() << QColor(0, 0, 0);
        QTest::newRow("two number signs") << u"##FF8000"_s << QColor(0, 0, 0);
        QTest::newRow("no digits") << u"#zzzzzz"_s << QColor(0, 0, 0);
    }

    // The alpha stays 1 in every row, even when eight digits are given.
    void colorFromHexReadsLikeAScanner() {
        QFETCH(QString, text);
        QFETCH(QColor, expected);
        const QColor color = colorFromHex(text);
        QCOMPARE(color.rgb(), expected.rgb());
        QCOMPARE(color.alphaF(), 1.0f);
    }

    // An opacity of 0.5 times 255 is 127.5, which is expected to come out as 128.
    void colorFromHexTakesTheOpacity() { QCOMPARE(colorFromHex(u"#FF8000", 0.5).alpha(), 128); }

    // Fit scales by the smaller of the two box-to-image ratios and fill by the larger. For 100 x
    // 50 in 24 x 24, fit uses 0.24 and gives 24 x 12, while fill uses 0.48 and gives 48 x 24. For
    // 50 x 200 in 32 x 32, fit uses 0.16 and gives 8 x 32. An empty side gives an invalid size.
    void imageFitting_data() {
        QTest::addColumn<QSizeF>("image");
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<QSizeF>("expected");
        QTest::newRow("wide, fit") << QSizeF(100, 50) << QSizeF(24, 24) << false << QSizeF(24, 12);
        QTest::newRow("wide, fill") << QSizeF(100, 50) << QSizeF(24, 24) << true << QSizeF(48, 24);
        QTest::newRow("small is enlarged")
            << QSizeF(10, 10) << QSizeF(24, 24) << false << QSizeF(24, 24);
        QTest::newRow("tall, fit") << QSizeF(50, 200) << QSizeF(32, 32) << false << QSizeF(8, 32);
        QTest::newRow("empty image") << QSizeF(0, 10) << QSizeF(24, 24) << false << QSizeF();
        QTest::newRow("empty box") << QSizeF(10, 10) << QSizeF(0, 0) << false << QSizeF();
    }

    // Both the size calculation and the real scaling are checked against the same row. An invalid
    // expected size means the scaled image must be null.
    void imageFitting() {
        QFETCH(QSizeF, image);
        QFETCH(QSizeF, box);
        QFETCH(bool, fill);
        QFETCH(QSizeF, expected);
        const FitMode mode = fill ? FitMode::Fill : FitMode::Fit;
        QCOMPARE(scaledImageSize(image, box, mode), expected);
        QImage source(image.toSize(), QImage::Format_ARGB32);
        source.fill(Qt::red);
        const QImage scaled = scaleImage(source, box, mode);
        if (expected.isValid()) {
            QCOMPARE(QSizeF(scaled.size()), expected);
        } else {
            QVERIFY(scaled.isNull());
        }
    }

    // The keys have the form name-WxH-mode, with each dimension written to one decimal place.
    void scaledNamedImageKeysAndCache() {
        QTemporaryDir assets;
        QVERIFY(assets.isValid());
        writePng(assets.filePath(u"wide.png"_s), QSize(100, 50), Qt::red);
        ScaledImageCache cache(nullptr);
        cache.setAssetDirs({assets.path()});

        QCOMPARE(ScaledImageCache::cacheKey(u"A"_s, 24, 24, FitMode::Fit), u"A-24.0x24.0-fit"_s);
        QCOMPARE(ScaledImageCache::cacheKey(u"A"_s, 12.5, 24, FitMode::Fill),
                 u"A-12.5x24.0-fill"_s);

        QCOMPARE(cache.scaledNamedImage(u"wide"_s, 24, 24, FitMode::Fit, CacheUse::Store).size(),
                 QSize(24, 12));
        // The fill flag is part of the key: a filled request is not handed the
        // fitted image kept under the same size.
        QCOMPARE(cache.scaledNamedImage(u"wide"_s, 24, 24, FitMode::Fill, CacheUse::Store).size(),
                 QSize(48, 24));

        // Once stored, the asset is not read again, even when asked not to store.
        writePng(assets.filePath(u"wide.png"_s), QSize(50, 100), Qt::blue);
        // The new 50 x 100 asset would fit as 12 x 24, so 24 x 12 shows the stored entry was used.
        QCOMPARE(cache.scaledNamedImage(u"wide"_s, 24, 24, FitMode::Fit, CacheUse::Skip).size(),
                 QSize(24, 12));
        // Without a stored entry every call reads the asset afresh.
        QCOMPARE(cache.scaledNamedImage(u"wide"_s, 32, 32, FitMode::Fit, CacheUse::Skip).size(),
                 QSize(16, 32));
        // The asset is rewritten wide again: an unstored request at 32 x 32 now reads it as 32 x
        // 16.
        writePng(assets.filePath(u"wide.png"_s), QSize(100, 50), Qt::blue);
        QCOMPARE(cache.scaledNamedImage(u"wide"_s, 32, 32, FitMode::Fit, CacheUse::Skip).size(),
                 QSize(32, 16));
    }

    // The dark set's own shades: a folder listed first wins, and a change of
    // folders forgets what was drawn from the old ones.
    void earlierFoldersWinAndOtherFoldersForgetTheStoredImages() {
        QTemporaryDir base;
        QTemporaryDir dark;
        writePng(base.filePath(u"mark.png"_s), QSize(10, 10), Qt::red);
        writePng(dark.filePath(u"mark.png"_s), QSize(10, 10), Qt::blue);
        writePng(base.filePath(u"only.png"_s), QSize(10, 10), Qt::green);
        ScaledImageCache cache(nullptr);
        const auto colourOf = [&cache](const QString& name) {
            return cache.scaledNamedImage(name, 10, 10, FitMode::Fit, CacheUse::Store)
                .pixelColor(5, 5)
                .rgb();
        };
        cache.setAssetDirs({base.path()});
        QCOMPARE(colourOf(u"mark"_s), QColor(Qt::red).rgb());

        // "mark" was stored red while only the base folder was set. Blue now shows the stored
        // entry was dropped and the dark folder was searched first. "only" exists in base alone,
        // so it comes from there.
        cache.setAssetDirs({dark.path(), base.path()});
        QCOMPARE(colourOf(u"mark"_s), QColor(Qt::blue).rgb());
        QCOMPARE(colourOf(u"only"_s), QColor(Qt::green).rgb());
    }

    // Neither an empty name nor an absent asset gives an image.
    void missingOrEmptyNamesGiveNothing() {
        QTemporaryDir assets;
        ScaledImageCache cache(nullptr);
        cache.setAssetDirs({assets.path()});
        QVERIFY(cache.scaledNamedImage(QString(), 24, 24, FitMode::Fit, CacheUse::Store).isNull());
        QVERIFY(
            cache.scaledNamedImage(u"nothing"_s, 24, 24, FitMode::Fit, CacheUse::Store).isNull());
        // Not cached as missing: an asset that appears later is found.
        writePng(assets.filePath(u"nothing.png"_s), QSize(10, 10), Qt::red);
        QCOMPARE(cache.scaledNamedImage(u"nothing"_s, 24, 24, FitMode::Fit, CacheUse::Store).size(),
                 QSize(24, 24));
    }

    // The 10 x 20 vector is rendered at 32 x 64, a factor of 3.2, rather than drawn small and
    // enlarged. Its centre pixel must be the rectangle's red.
    void vectorAssetsRenderAtTheTargetSize() {
        QTemporaryDir assets;
        QFile svg(assets.filePath(u"dot.svg"_s));
        QVERIFY(svg.open(QIODevice::WriteOnly));
        svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="20">)"
                  R"(<rect width="10" height="20" fill="red"/></svg>)");
        svg.close();
        ScaledImageCache cache(nullptr);
        cache.setAssetDirs({assets.path()});
        const QImage image = cache.scaledNamedImage(u"dot"_s, 64, 64, FitMode::Fit, CacheUse::Skip);
        QCOMPARE(image.size(), QSize(32, 64));
        QCOMPARE(image.pixelColor(16, 32).rgb(), QColor(Qt::red).rgb());
    }

    // The expected centre stays at least half the view away from each edge: a 100 x 50 view keeps
    // x within 50..350 and y within 25..275. When the view is larger than the container, the
    // expected value is the container size minus half the view (400 − 250 = 150, 300 − 200 = 100).
    // A zero view only clamps to the container itself.
    void clampCentre_data() {
        QTest::addColumn<QPointF>("wanted");
        QTest::addColumn<QSizeF>("view");
        QTest::addColumn<QPointF>("expected");
        // Container 400 x 300 in every row.
        QTest::newRow("inside") << QPointF(200, 150) << QSizeF(100, 50) << QPointF(200, 150);
        QTest::newRow("past the left and top")
            << QPointF(10, 5) << QSizeF(100, 50) << QPointF(50, 25);
        QTest::newRow("past the right and bottom")
            << QPointF(390, 299) << QSizeF(100, 50) << QPointF(350, 275);
        QTest::newRow("wider than the container")
            << QPointF(0, 150) << QSizeF(500, 50) << QPointF(150, 150);
        QTest::newRow("taller than the container")
            << QPointF(200, 0) << QSizeF(100, 400) << QPointF(200, 100);
        QTest::newRow("size not yet known") << QPointF(-20, 320) << QSizeF(0, 0) << QPointF(0, 300);
    }

    void clampCentre() {
        QFETCH(QPointF, wanted);
        QFETCH(QSizeF, view);
        QFETCH(QPointF, expected);
        QCOMPARE(MovableState::clampCentre(wanted, view, QSizeF(400, 300)), expected);
    }

    // Only the first measure counts, and the card starts at the container's centre.
    void dragTakesTheGrabOffsetFirst() {
        MovableState state;
        state.setContainerSize(QSizeF(400, 300));
        state.measure(QSizeF(100, 50));
        state.measure(QSizeF(300, 300));  // later sizes are not measured again
        QCOMPARE(state.viewSize(), QSizeF(100, 50));
        QCOMPARE(state.position(), QPointF(200, 150));

        // Grabbed 10 to the right of the centre: the first change moves nothing.
        state.dragChanged(QPointF(210, 150));
        QVERIFY(state.dragging());
        // pos() stays empty until the card has moved, while position() already gives the centre.
        QVERIFY(!state.pos().has_value());
        state.dragChanged(QPointF(260, 170));
        // The 10-point grab offset is subtracted: (260, 170) − (10, 0) gives (250, 170).
        QCOMPARE(state.position(), QPointF(250, 170));
        state.dragChanged(QPointF(1000, 1000));
        QCOMPARE(state.position(), QPointF(350, 275));
        state.dragEnded();
        QVERIFY(!state.dragging());
        QCOMPARE(state.position(), QPointF(350, 275));

        // The next drag starts from where the card was dropped.
        state.dragChanged(QPointF(340, 270));
        state.dragChanged(QPointF(240, 170));
        QCOMPARE(state.position(), QPointF(250, 175));

        // A resize does not re-clamp a dropped card.
        state.dragEnded();
        // At 200 x 200 the position 250 would be outside, yet it is kept.
        state.setContainerSize(QSizeF(200, 200));
        QCOMPARE(state.position(), QPointF(250, 175));
    }
};

QTEST_MAIN(DrawingTest)
#include "drawing_test.moc"
