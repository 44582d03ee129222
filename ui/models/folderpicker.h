#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// The window's folder panel, for models that need the user to pick a folder
// (the save folder of a received task or of a download). A model asks with
// choose(); the shell's panel host shows a folder dialog while `pending` is
// true and answers with finish() or cancel(). Requests are answered one at a
// time, in the order they came. Main thread only.
class FolderPicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The window's folder panel is made by the application")
    Q_PROPERTY(bool pending READ pending NOTIFY requestChanged)
    Q_PROPERTY(QString title READ title NOTIFY requestChanged)
    Q_PROPERTY(QUrl startFolder READ startFolder CONSTANT)

public:
    // Gets the chosen folder, or none when the user cancelled.
    using Done = std::function<void(std::optional<QUrl> folder)>;

    explicit FolderPicker(QObject* parent = nullptr);

    // Asks for a folder under the panel title `title`; `done` runs later on
    // the main thread.
    void choose(const QString& title, Done done);

    bool pending() const { return !m_requests.isEmpty(); }
    QString title() const { return pending() ? m_requests.head().title : QString(); }
    // Where the panel opens: the user's downloads folder, else the home folder.
    QUrl startFolder() const;

    // Answers the request shown: a local folder URL, or anything else
    // (an empty URL) as a cancel.
    Q_INVOKABLE void finish(const QUrl& folder);
    Q_INVOKABLE void cancel();

signals:
    void requestChanged();

private:
    struct Request {
        QString title;
        Done done;
    };

    void answer(std::optional<QUrl> folder);

    QQueue<Request> m_requests;
};
