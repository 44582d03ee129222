#pragma once

// Sets up the interface's look before any QML is loaded (the application must
// exist): the asset colours (dark when the desktop's palette is dark) handed to the kit's theme,
// kept in step when the set changes, and the image assets of the screens for the kit's scaled
// images.
void setUpAppearance();
