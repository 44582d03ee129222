/*
 * Turns a device's answer to a share request into a task to receive. The answer is parsed into a
 * task and a file list, checked against the device that was asked, and then stamped with that
 * device's identity, address and password. Any failure returns a null task and null files with an
 * error text.
 */
#include "ui/models/shareanswer.h"

#include <QCoreApplication>
#include <algorithm>

#include "bridge/expserverinfo.h"
#include "bridge/exptransferfilelist.h"
#include "bridge/exptransfertask.h"
#include "bridge/serveritem.h"
#include "core/util/idcheck.h"

namespace {

// The answer describes a task that the asked device sends to this one.
bool fitsTheRequest(const TransferTask& task, const std::vector<TransferFile>& files,
                    const ExpServerInfo& asked) {
    // The task must have a valid id and must not be marked as sent from this device.
    if (!isValidId(task.uid) || task.from_me != 0) {
        return false;
    }
    // An asked device with an empty uid accepts any remote uid.
    if (!asked.uid().empty() && task.remote_uid != asked.uid()) {
        return false;
    }
    // Every file must belong to the task, and an empty file list passes.
    return std::all_of(files.begin(), files.end(),
                       [&task](const TransferFile& file) { return file.tid == task.uid; });
}

}  // namespace

SharedTaskAnswer readShareAnswer(const std::string& answer, const ServerItem& device) {
    auto task = std::make_shared<ExpTransferTask>();
    auto files = std::make_shared<ExpTransferFileList>();
    const std::string beyondBounds = task->fromShareAnswer(answer, *files);
    if (!beyondBounds.empty()) {
        return SharedTaskAnswer{nullptr, nullptr, QString::fromStdString(beyondBounds)};
    }
    const ExpServerInfo asked = device.server();
    if (!fitsTheRequest(task->p(), files->p(), asked)) {
        return SharedTaskAnswer{nullptr, nullptr,
                                QCoreApplication::translate("ShareAnswer", kUnfitShareAnswerError)};
    }
    task->setFromMe(0);
    task->setRemoteUid(asked.uid());
    task->setRemoteName(asked.name());
    task->setRemoteDevType(asked.devType());
    // The task is fetched from where the device was reached.
    task->setIp(device.ip());
    task->setPort(device.port());
    task->setPwd(asked.pwd());
    return SharedTaskAnswer{task, files, QString()};
}
