#include "ui/models/sendtask.h"

#include <QCoreApplication>
#include <QFile>

#include "bridge/appendtransferfilefromurl.h"
#include "bridge/expmarlquinhttpclient.h"
#include "bridge/expserverinfo.h"
#include "bridge/exptransferfilelist.h"
#include "bridge/exptransfertask.h"
#include "bridge/exptransfertaskdb.h"
#include "bridge/urlbookmarks.h"
#include "core/util/fileurl.h"
#include "ui/models/facadeport.h"
#include "ui/models/showntext.h"

std::string fileUrlText(const QUrl& url) {
    if (!url.isLocalFile()) {
        return url.toString(QUrl::FullyEncoded).toStdString();
    }
    if (!url.host().isEmpty()) {
        return fileurl::fromPath(QFile::encodeName(url.toLocalFile()).toStdString());
    }
    // The path's bytes as the URL carries them: a name that is not UTF-8 has
    // no QString form, and toLocalFile() would put U+FFFD in its place,
    // naming another file.
    const QByteArray path =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return fileurl::fromPath(path.toStdString());
}

SendResult sendTask(const std::string& ip, int64_t port, const ExpServerInfo& server,
                    const QList<QUrl>& urls, int32_t timeLimitMs) {
    const std::optional<int32_t> peerPort = facadePort(port);
    if (!peerPort) {
        return SendResult{nullptr, invalidPortText()};
    }
    const std::shared_ptr<ExpTransferTask> task =
        ExpTransferTask::createWithIp(ip, *peerPort, server.uid(), server.name(), server.devType());
    ExpTransferFileList files;
    for (const QUrl& url : urls) {
        appendTransferFileFromUrl(task->uid(), files, fileUrlText(url));
    }

    ExpTransferTaskDb store(ExpTransferTaskDb::Direction::Send);
    if (!store.newTask(*task, files)) {
        return SendResult{nullptr, shownMessage(store.lastErr())};
    }

    ExpMarlquinHttpClient client(timeLimitMs);
    const ExpMarlquinHttpClientResult result =
        client.sendTaskToIp(ip, *peerPort, server.pwd(), *task, files);
    if (result.status() != 200) {
        // Not taken by the other device: kept, the task would be listed as
        // a sent task that nothing can ever start.
        store.removeTaskByTaskId(task->uid());
        removeUrlBookmarks(task->uid(), BookmarkSide::Send);
        return SendResult{
            nullptr, QCoreApplication::translate("SendTask", "Remote error, return %1. error: %2")
                         .arg(QString::number(result.status()), shownMessage(result.str()))};
    }
    return SendResult{task, QString()};
}
