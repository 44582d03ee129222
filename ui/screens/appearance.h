#pragma once

#include <QStringList>

// Sets up the interface's look before any QML is loaded (the application must
// exist): the asset colours (dark when the desktop's palette is dark) handed to the kit's theme,
// kept in step when the set changes, and the image assets of the screens for the kit's scaled
// images.
void setUpAppearance();

// The folders the screens' drawings are looked up in, in order: with the dark
// set, its own shades come first.
QStringList screenAssetDirs(bool dark);
