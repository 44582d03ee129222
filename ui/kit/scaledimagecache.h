#pragma once

#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QStringList>

#include "ui/kit/imagefit.h"

class QJSEngine;
class QQmlEngine;

// Whether a redrawn asset is kept for the next caller.
enum class CacheUse { Store, Skip };

// Image assets of the application redrawn at an exact size, kept in a memory
// cache so that rows and tiles do not redraw them on every pass. Assets are
// looked up by name as "<name>.svg" or "<name>.png" in the asset folders, in order.
class ScaledImageCache : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // No default argument: QML would build a private instance of a default-
    // constructible singleton instead of asking create() for the shared one.
    explicit ScaledImageCache(QObject* parent);

    static ScaledImageCache* shared();
    static ScaledImageCache* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    // Folders (resource paths such as ":/assets" included) searched for assets,
    // in order. Other folders forget what was drawn from the old ones.
    void setAssetDirs(const QStringList& dirs);
    const QStringList& assetDirs() const { return m_assetDirs; }

    // The key under which a redrawn asset is kept: "<name>-<w>x<h>-fit" or "-fill",
    // sizes in their shortest exact decimal form with a fractional part ("24.0").
    static QString cacheKey(const QString& name, double width, double height, FitMode mode);

    // The asset `name` fitted into or covering `width` by `height`; null when the
    // name is empty or no asset of that name exists (nothing is stored then).
    QImage scaledNamedImage(const QString& name, double width, double height, FitMode mode,
                            CacheUse cache);

    Q_INVOKABLE QImage scaledNamedImage(const QString& name, double width, double height, bool fill,
                                        bool cache);

private:
    QImage loadAsset(const QString& name, QSizeF box, FitMode mode) const;

    QStringList m_assetDirs{QStringLiteral(":/assets")};
    QHash<QString, QImage> m_images;
};
