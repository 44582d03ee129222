/*
 * Answers whether a URL is a file URL naming an existing directory.
 */
#include "ui/kit/localfolders.h"

#include <QFileInfo>

LocalFolders::LocalFolders(QObject* parent) : QObject(parent) {}

bool LocalFolders::exists(const QUrl& url) const {
    return url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir();
}
