#include "ui/models/openurl.h"

#include <QDesktopServices>

QUrl urlToOpen(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    if (text.startsWith(QLatin1Char('/'))) {
        return QUrl::fromLocalFile(text);
    }
    const QUrl url(text, QUrl::StrictMode);
    // A text without a scheme is no address the desktop could open.
    if (!url.isValid() || url.scheme().isEmpty()) {
        return {};
    }
    return url;
}

void openUrl(const QString& text) {
    const QUrl url = urlToOpen(text);
    if (url.isEmpty()) {
        return;
    }
    QDesktopServices::openUrl(url);
}
