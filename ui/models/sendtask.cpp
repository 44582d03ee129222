#include "ui/models/sendtask.h"

#include <QCoreApplication>
#include <QFile>

#include "bridge/appendtransferfilefromurl.h"
#include "bridge/expmarlquinhttpclient.h"
#include "bridge/expserverinfo.h"
#include "bridge/exptransferfilelist.h"
#include "bridge/exptransfertask.h"
#include "bridge/exptransfertaskdb.h"
#include "core/util/fileurl.h"
#include "ui/models/facadeport.h"

std::string fileUrlText(const QUrl& url) {
    if (url.isLocalFile()) {
        return fileurl::fromPath(QFile::encodeName(url.toLocalFile()).toStdString());
    }
    return url.toString(QUrl::FullyEncoded).toStdString();
}

SendResult sendTask(const std::string& ip, int64_t port, const ExpServerInfo& server,
                    const QList<QUrl>& urls) {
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
        return SendResult{nullptr, QString::fromStdString(store.lastErr())};
    }

    ExpMarlquinHttpClient client;
    const ExpMarlquinHttpClientResult result =
        client.sendTaskToIp(ip, *peerPort, server.pwd(), *task, files);
    if (result.status() != 200) {
        return SendResult{
            nullptr,
            QCoreApplication::translate("SendTask", "Remote error, return %1. error: %2")
                .arg(QString::number(result.status()), QString::fromStdString(result.str()))};
    }
    return SendResult{task, QString()};
}
