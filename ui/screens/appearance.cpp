/*
 * Sets the asset colours from the desktop palette, passes them to the kit's Theme and the
 * scaled-image lookup folders, and repeats this whenever the colours change.
 */
#include "ui/screens/appearance.h"

#include <QGuiApplication>
#include <QObject>
#include <QPalette>

#include "ui/kit/scaledimagecache.h"
#include "ui/kit/theme.h"
#include "ui/screens/assetcolors.h"

QStringList screenAssetDirs(bool dark) {
    QStringList dirs;
    if (dark) {
        dirs << QStringLiteral(":/Marlquin/Screens/assets/dark");
    }
    dirs << QStringLiteral(":/Marlquin/Screens/assets");
    return dirs;
}

void setUpAppearance() {
    AssetColors* colors = AssetColors::shared();
    // Being static, the connection is made once however often this runs.
    static const QMetaObject::Connection follow =
        QObject::connect(colors, &AssetColors::colorsChanged, colors, [colors] {
            colors->applyTo(*Theme::shared());
            ScaledImageCache::shared()->setAssetDirs(screenAssetDirs(colors->dark()));
        });
    // setDark emits only on a change, so the explicit calls below cover a palette that stays
    // light.
    colors->setDark(AssetColors::isDarkPalette(QGuiApplication::palette()));
    colors->applyTo(*Theme::shared());
    ScaledImageCache::shared()->setAssetDirs(screenAssetDirs(colors->dark()));
}
