#pragma once

#include <QString>

// How desktops know the application: its desktop entry, icon and metainfo
// are installed under this name (example.marlquin.Marlquin.desktop, ...).
QString applicationId();

// Gives the application object the product's names and version, the window
// icon and the desktop file name, so docks and task bars match the window to
// its desktop entry. Call it right after the application object is made.
void applyApplicationIdentity();
