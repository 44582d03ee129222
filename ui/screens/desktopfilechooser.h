#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

// Which chooser asks the user for files and folders in this session: the
// platform theme's own dialogs, else the XDG desktop portal when there is a
// session bus (its answer decides: without a portal the built-in panel
// shows after all), else the built-in panel. The environment variable
// MARLQUIN_FILE_PANEL ("platform", "portal" or "builtin") decides instead,
// for a desktop whose chooser does not work, and for tests.
class DesktopFileChooser : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Kind kind READ kind CONSTANT)

public:
    enum Kind { PlatformDialogs, Portal, BuiltIn };
    Q_ENUM(Kind)

    explicit DesktopFileChooser(QObject* parent = nullptr);

    Kind kind() const { return m_kind; }
    static Kind detect();

private:
    const Kind m_kind;
};
