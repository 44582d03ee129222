/*
 * Loads named assets at an exact size and keeps them in a hash keyed by name, size and mode. QML
 * reaches the single process-wide instance through create(). A request first looks in the hash. On
 * a miss, loadAsset searches the asset folders in order, trying svg before png in each folder.
 * Changing the folders empties the hash.
 */
#include "ui/kit/scaledimagecache.h"

#include <QFileInfo>
#include <QImageReader>
#include <QJSEngine>
#include <QLocale>

namespace {

// The shortest text that reads back as the same double, always with a
// fractional part: 24 is "24.0", 12.5 stays "12.5".
QString decimalText(double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // Only plain integers get ".0". The checks skip exponent forms such as "1e+20" and the texts
    // "inf" and "nan", which contain 'n'. So 24 becomes "24.0", 12.5 stays "12.5", and
    // cacheKey("star", 24, 12.5, Fit) gives "star-24.0x12.5-fit".
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n')) {
        text += QStringLiteral(".0");
    }
    return text;
}

}  // namespace

ScaledImageCache::ScaledImageCache(QObject* parent) : QObject(parent) {}

ScaledImageCache* ScaledImageCache::shared() {
    static ScaledImageCache* const instance = new ScaledImageCache(nullptr);
    return instance;
}

ScaledImageCache* ScaledImageCache::create(QQmlEngine*, QJSEngine*) {
    // The QML engine must never delete the shared instance, and every engine is handed that same
    // object.
    QJSEngine::setObjectOwnership(shared(), QJSEngine::CppOwnership);
    return shared();
}

void ScaledImageCache::setAssetDirs(const QStringList& dirs) {
    if (dirs != m_assetDirs) {
        m_assetDirs = dirs;
        // Images drawn from the old folders could otherwise still be served under the same keys.
        m_images.clear();
    }
}

QString ScaledImageCache::cacheKey(const QString& name, double width, double height, FitMode mode) {
    // The mode is part of the key: a fitted and a filled image of one size differ.
    return name + u'-' + decimalText(width) + u'x' + decimalText(height) +
           (mode == FitMode::Fill ? QStringLiteral("-fill") : QStringLiteral("-fit"));
}

QImage ScaledImageCache::scaledNamedImage(const QString& name, double width, double height,
                                          FitMode mode, CacheUse cache) {
    if (name.isEmpty()) {
        return {};
    }
    const QString key = cacheKey(name, width, height, mode);
    // A stored image is returned even when the caller passes Skip. Skip only decides whether a
    // miss gets stored.
    const auto stored = m_images.constFind(key);
    if (stored != m_images.cend()) {
        return *stored;
    }
    QImage image = loadAsset(name, QSizeF(width, height), mode);
    // Failures are not stored, so a later call looks on disk again.
    if (image.isNull()) {
        return {};
    }
    if (cache == CacheUse::Store) {
        m_images.insert(key, image);
    }
    return image;
}

QImage ScaledImageCache::scaledNamedImage(const QString& name, double width, double height,
                                          bool fill, bool cache) {
    return scaledNamedImage(name, width, height, fill ? FitMode::Fill : FitMode::Fit,
                            cache ? CacheUse::Store : CacheUse::Skip);
}

QImage ScaledImageCache::loadAsset(const QString& name, QSizeF box, FitMode mode) const {
    for (const QString& dir : m_assetDirs) {
        for (const QString& suffix : {QStringLiteral(".svg"), QStringLiteral(".png")}) {
            const QString path = dir + u'/' + name + suffix;
            // The first existing file wins. If that file yields an empty target or cannot be read,
            // null comes back without trying other suffixes or folders.
            if (!QFileInfo::exists(path)) {
                continue;
            }
            QImageReader reader(path);
            // The reader's reported size, the box and the mode give the target, and toSize rounds
            // it to whole pixels. A zero box gives an empty target and a null result.
            const QSize target = scaledImageSize(reader.size(), box, mode).toSize();
            if (target.isEmpty()) {
                return {};
            }
            // Vector assets are rendered at the target size rather than scaled.
            if (reader.supportsOption(QImageIOHandler::ScaledSize)) {
                reader.setScaledSize(target);
            }
            const QImage image = reader.read();
            if (image.isNull()) {
                return {};
            }
            // Readers without ScaledSize return the natural size, so they are scaled here.
            // IgnoreAspectRatio makes the result exactly the target size.
            return image.size() == target
                       ? image
                       : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    return {};
}
