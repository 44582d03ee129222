/*
 * Queues the models' file requests and shows the head one to the page; each finish or cancel takes
 * the head off, announces the next, then runs its callback.
 */
#include "ui/models/filepicker.h"

#include <QStandardPaths>

FilePicker::FilePicker(QObject* parent) : QObject(parent) {}

void FilePicker::choose(const QString& title, Kind kind, Done done) {
    m_requests.enqueue(Request{title, kind, std::move(done)});
    // Only a first request changes what the panel shows; later ones wait behind the head.
    if (m_requests.size() == 1) {
        emit requestChanged();
    }
}

QUrl FilePicker::startFolder() const {
    return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
}

void FilePicker::finish(const QList<QUrl>& urls) {
    QList<QUrl> local;
    for (const QUrl& url : urls) {
        // Non-local URLs and local ones with an empty path are dropped; if all are, done gets the
        // same empty list as a cancel.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            local.append(url);
        }
    }
    answer(local);
}

void FilePicker::cancel() {
    answer({});
}

void FilePicker::answer(const QList<QUrl>& urls) {
    if (m_requests.isEmpty()) {
        return;
    }
    Request request = m_requests.dequeue();
    // The next request (if any) is shown before this one's answer runs, which
    // may itself ask again.
    emit requestChanged();
    if (request.done) {
        request.done(urls);
    }
}
