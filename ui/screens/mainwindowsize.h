#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QSize>

// The main window's first and smallest size for the screen it opens on (the
// primary screen's available area), as the window's QML reads them.
class MainWindowSize : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QSize first READ first CONSTANT)
    Q_PROPERTY(QSize minimum READ minimum CONSTANT)

public:
    explicit MainWindowSize(QObject* parent = nullptr);

    QSize first() const;
    QSize minimum() const;
};
