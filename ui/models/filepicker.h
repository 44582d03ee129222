#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QUrl>
#include <functional>

// A page's open panel for files or a folder, for models that let the user
// choose what to add. A model asks with choose(); the page's panel host shows
// the file or folder dialog while `pending` is true and answers with finish()
// or cancel(). Requests are answered one at a time, in the order they came.
// Main thread only.
class FilePicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool pending READ pending NOTIFY requestChanged)
    Q_PROPERTY(QString title READ title NOTIFY requestChanged)
    Q_PROPERTY(Kind kind READ kind NOTIFY requestChanged)
    Q_PROPERTY(QUrl startFolder READ startFolder CONSTANT)

public:
    // Files: any number of files. Folder: one folder.
    enum Kind { Files, Folder };
    Q_ENUM(Kind)

    // Gets the chosen local places, none when the user cancelled.
    using Done = std::function<void(const QList<QUrl>& urls)>;

    explicit FilePicker(QObject* parent = nullptr);

    // Asks for places of `kind` under the panel title `title`; `done` runs
    // later on the main thread.
    void choose(const QString& title, Kind kind, Done done);

    bool pending() const { return !m_requests.isEmpty(); }
    QString title() const { return pending() ? m_requests.head().title : QString(); }
    Kind kind() const { return pending() ? m_requests.head().kind : Files; }
    // Where the panel opens: the user's home folder, not wherever the
    // application was started.
    QUrl startFolder() const;

    // Answers the request shown with the chosen URLs; any that names no
    // local place is left out.
    Q_INVOKABLE void finish(const QList<QUrl>& urls);
    Q_INVOKABLE void cancel();

signals:
    void requestChanged();

private:
    struct Request {
        QString title;
        Kind kind = Files;
        Done done;
    };

    void answer(const QList<QUrl>& urls);

    QQueue<Request> m_requests;
};
