#pragma once

#include <QString>
#include <QUrl>

// What openUrl opens for `text`: a file URL for a text that begins with "/"
// (whether or not something is there), the URL itself for any other text
// that parses as one, and an empty URL (nothing to open) for an empty text
// or one that does not parse.
QUrl urlToOpen(const QString& text);

// Opens a path or an address with the desktop's default handler: a folder in
// the file browser, a file in its default application, a web address in the
// browser. In the application the handler is DesktopLauncher, which tells
// the user when nothing could open it.
void openUrl(const QString& text);
