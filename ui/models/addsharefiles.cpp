/*
 * Turns each local URL into a stored share on a pool thread, then reports back on the main thread.
 * addShareFiles raises loading at once and hands the whole list to the global thread pool, where
 * shareLocalPlace builds one share per local file or folder and adds it to the share database.
 * When the loop ends, loading is cleared and done runs through postToMainThread. URLs that are not
 * local files are skipped without notice.
 */
#include "ui/models/addsharefiles.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <optional>
#include <string>

#include "bridge/expsharefile.h"
#include "bridge/expsharefilesdb.h"
#include "bridge/mimetypes.h"
#include "core/util/fileurl.h"
#include "ui/models/mainthread.h"

namespace {

void shareLocalPlace(const QString& path) {
    // Our own percent-encoding, so every byte of the name survives.
    const std::string url = fileurl::fromPath(QFile::encodeName(path).toStdString());
    // A folder is listed as one (first, with the folder type), not as a file
    // of unknown type.
    const bool isFolder = QFileInfo(path).isDir();
    // Only a folder passes an explicit type; a file passes nullopt.
    const std::optional<std::string> mime =
        isFolder ? std::optional<std::string>(kDirectoryMimeType) : std::nullopt;
    const std::shared_ptr<ExpShareFile> share =
        ExpShareFile::createWithUrl(url, std::nullopt, mime);
    share->setIsFolder(isFolder);
    ExpShareFilesDb::addFile(*share);
}

}  // namespace

void addShareFiles(std::function<void(bool loading)> setLoading, QList<QUrl> urls,
                   std::function<void()> done) {
    if (setLoading) {
        setLoading(true);
    }
    QThreadPool::globalInstance()->start(
        [setLoading = std::move(setLoading), urls = std::move(urls), done = std::move(done)] {
            for (const QUrl& url : urls) {
                if (url.isLocalFile()) {
                    shareLocalPlace(url.toLocalFile());
                }
            }
            // Copies of both callbacks run on the main thread: setLoading(false) first, then done.
            postToMainThread([setLoading, done] {
                if (setLoading) {
                    setLoading(false);
                }
                if (done) {
                    done();
                }
            });
        });
}
