#pragma once

#include <QtQml/qqmlregistration.h>
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QQuickWindow>
#include <QString>
#include <QUrl>
#include <QVariantMap>

// Asks the desktop's file chooser through the XDG desktop portal
// (org.freedesktop.portal.FileChooser OpenFile) for several files or for one
// folder. One request at a time; the answer comes back later as chosen(),
// cancelled(), or unavailable() when the session has no portal that can do
// it (no bus, no service, an error, no folder choosing before version 3),
// after which the caller shows its own panel. Main thread only.
class PortalFileChooser : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    // How long the portal may take to take the request (not to answer it:
    // the user takes as long as they like).
    static constexpr int kCallTimeoutMs = 10000;
    // The oldest version of the portal that chooses folders.
    static constexpr uint kFolderVersion = 3;

    explicit PortalFileChooser(QObject* parent = nullptr);
    // Talks over `bus` instead of the session bus.
    PortalFileChooser(const QDBusConnection& bus, QObject* parent);

    bool busy() const { return m_busy; }

    // Asks for several files, or for one folder; `window` is the window the
    // chooser belongs to (none: a window of its own).
    Q_INVOKABLE void open(QQuickWindow* window, const QString& title, bool folder,
                          const QUrl& startFolder);

signals:
    void chosen(const QList<QUrl>& urls);
    void cancelled();
    void unavailable();
    void busyChanged();

private slots:
    void onResponse(uint response, const QVariantMap& results);

private:
    void askWithVersion(uint version);
    void listen(const QString& requestPath);
    void stopListening();
    void finish();
    // The portal cannot take the request: the caller shows its own panel.
    void giveUp();
    QString requestPathFor(const QString& token) const;

    QDBusConnection m_bus;
    QString m_parentWindow;
    QString m_title;
    bool m_folder = false;
    QUrl m_startFolder;
    QString m_requestPath;
    bool m_busy = false;
    quint64 m_requests = 0;
};
