#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QUrl>

// What the file panel asks of the local file system.
class LocalFolders : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit LocalFolders(QObject* parent = nullptr);

    // Whether `url` names a local folder that is there.
    Q_INVOKABLE bool exists(const QUrl& url) const;
};
