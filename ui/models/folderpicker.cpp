/*
 * Queues the models' folder requests and shows the head one to the shell's panel; finish or cancel
 * takes the head off, announces the next, then runs its callback with the folder or none.
 */
#include "ui/models/folderpicker.h"

#include <QDir>
#include <QStandardPaths>

FolderPicker::FolderPicker(QObject* parent) : QObject(parent) {}

void FolderPicker::choose(const QString& title, Done done) {
    m_requests.enqueue(Request{title, std::move(done)});
    // A request queued behind another changes nothing on screen until the head is answered.
    if (m_requests.size() == 1) {
        emit requestChanged();
    }
}

QUrl FolderPicker::startFolder() const {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Falls back to the home folder when the downloads location does not exist on disk.
    return QUrl::fromLocalFile(
        QDir(downloads).exists() ? downloads
                                 : QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
}

void FolderPicker::finish(const QUrl& folder) {
    if (!folder.isLocalFile() || folder.toLocalFile().isEmpty()) {
        answer(std::nullopt);
        return;
    }
    answer(folder);
}

void FolderPicker::cancel() {
    answer(std::nullopt);
}

void FolderPicker::answer(std::optional<QUrl> folder) {
    // An answer with no request queued is ignored.
    if (m_requests.isEmpty()) {
        return;
    }
    Request request = m_requests.dequeue();
    // The next request (if any) is shown before this one's answer runs, which
    // may itself ask again.
    emit requestChanged();
    if (request.done) {
        request.done(std::move(folder));
    }
}
