#pragma once

// Whether Qt's platform theme brings the desktop's own file and folder
// dialogs (a GTK or KDE theme, the XDG portal theme), which Qt Quick's
// FileDialog and FolderDialog then show instead of their built-in panel.
bool platformThemeOffersFileDialogs();
