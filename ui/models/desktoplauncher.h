#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class MessageBoxStack;

// How the application hands paths and web addresses to the desktop: it is the
// handler of QDesktopServices::openUrl for files and web addresses while it
// is installed, and runs the desktop's opener (xdg-open, looked up on PATH at
// every open) for each. When nothing could open one (there is no opener, it
// cannot start, or it ends with a failure status, as when no application
// handles the file's type), a box on `msgboxStack` says so and shows the path
// or address, so the user can find the file.
//
// Main thread only; nothing waits for the opener.
class DesktopLauncher : public QObject {
    Q_OBJECT

public:
    explicit DesktopLauncher(MessageBoxStack* msgboxStack, QObject* parent = nullptr);
    // Uninstalls itself; openers still running are ended (what they started
    // runs on).
    ~DesktopLauncher() override;

    // Becomes the handler for "file", "http" and "https" URLs.
    void install();

    // The box's text for `url`.
    static QString nothingOpensText(const QUrl& url);

public slots:
    void open(const QUrl& url);

signals:
    // An open ended: the opener's work is done, or the box is shown.
    void finished(const QUrl& url, bool opened);

private:
    void end(const QUrl& url, bool opened);

    QPointer<MessageBoxStack> m_msgboxStack;
    bool m_installed = false;
};
