#include "bridge/servercallbacks.h"

#include "bridge/appendtransferfilefromurl.h"
#include "bridge/exptransferfilelist.h"
#include "bridge/exptransfertaskdb.h"
#include "core/util/fileurl.h"
#include "core/util/idcheck.h"
#include "core/util/stringutil.h"
#include "engine/engine.h"
#include "engine/senderread.h"
#include "engine/taskremove.h"
#include "engine/taskstart.h"
#include "engine/taskstop.h"
#include "platform/atomicfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace servercallbacks {
namespace {

bool hasWellFormedIds(const TransferTask& task, const std::vector<TransferFile>& files) {
    return isValidId(task.uid) && std::all_of(files.begin(), files.end(), [](const auto& file) {
               return isValidId(file.uid) && isValidId(file.tid);
           });
}

}  // namespace

MarlquinHttpServer::OnReadThumbResult readThumb(const std::string& thumb, const std::string& mime) {
    MarlquinHttpServer::OnReadThumbResult result;
    result.contentType = mime.empty() ? std::string("image/jpeg") : mime;
    std::string path = thumb;
    if (thumb.starts_with("file://")) {
        std::optional<std::string> decoded = fileurl::toPath(thumb);
        if (!decoded) {
            result.error = true;
            result.data = "Invalid thumbnail URL.";
            return result;
        }
        path = std::move(*decoded);
    }
    errno = 0;
    if (!platform::readWholeFile(path, result.data)) {
        result.error = true;
        result.data = std::strerror(errno != 0 ? errno : ENOENT);
    }
    return result;
}

MarlquinHttpServer::OnRecvTaskResult recvTask(const TransferTask& task,
                                              const std::vector<TransferFile>& files,
                                              const OnRecvTaskBlock& block) {
    if (!hasWellFormedIds(task, files)) {
        std::cerr << "Offered task dropped: it carries ids that are no ids." << std::endl;
        return {true, "Invalid Task."};
    }
    // Read again in the peer form: whatever else the offer carried (a save
    // root, file locations, thumbnails, statuses) is not the peer's to set.
    // File by file, so that a large offer never stands as one JSON tree.
    TransferTask offer;
    std::vector<TransferFile> none;
    offer.fromPeerJson(task.toJson({}), none);
    offer.from_me = 0;
    offer.ip = task.ip;
    std::vector<TransferFile> offeredFiles;
    offeredFiles.reserve(files.size());
    for (const TransferFile& file : files) {
        TransferFile peerForm;
        peerForm.fromPeerJson(file.toPeerJson());
        offeredFiles.push_back(std::move(peerForm));
    }

    // An offer that is not kept could only ever become a task without its
    // files: the user is not asked about it.
    ExpTransferTaskDb offers = ExpTransferTaskDb::tmpDb();
    if (!offers.p().newTask(offer, offeredFiles)) {
        return {true, offers.lastErr()};
    }
    if (block) {
        block(ExpTransferTask(offer), static_cast<int32_t>(offeredFiles.size()));
    }
    return {};
}

void recvProgress(const std::string& tid, const std::string& fid,
                  const TransferFileStatus& status) {
    if (!isValidId(tid) || !isValidId(fid)) {
        return;
    }
    engine().statusCommitter().takePeerReport(TaskKey{tid, true}, fid, status);
}

void recvNotif(const TransferTask& task, bool accepted, const OnRecvNotifBlock& block) {
    // The route read the task from this device's send store by its id.
    if (!isValidId(task.uid)) {
        return;
    }
    if (block) {
        block(ExpTransferTask(task), accepted);
    }
    if (!accepted) {
        // By key, not by a row taken here: rows move until the job runs.
        tasksmgr_removeTask(engine(), TaskKey{task.uid, true}, nullptr);
    }
}

void startTask(const std::string& tid) {
    if (isValidId(tid)) {
        tasksmrg_startTask(engine(), TaskKey{tid, true});
    }
}

void stopTask(const std::string& tid) {
    if (isValidId(tid)) {
        tasksmgr_stopTask(engine(), TaskKey{tid, true});
    }
}

void shareReq(const std::string& tid, const ShareFile& share, std::vector<TransferFile>& files) {
    if (!isValidId(tid)) {
        return;
    }
    // Named by the shared URL; read later through the share's own bookmark,
    // so the task keeps none. The list moves in and out rather than being
    // copied: a request for many items would otherwise copy it once per item.
    ExpTransferFileList list;
    list.p().swap(files);
    appendTransferFileFromUrl(tid, list, share.uri, std::string(), share.uid);
    files.swap(list.p());
}

std::string shareTaskCreatedMessage(const ServerInfo& requester) {
    return stringFormat("The device (%s) starts downloading the shared file.",
                        requester.name.c_str());
}

void install(MarlquinHttpServer& server, EventBlocks blocks) {
    server.onReadFile = readSentFile;
    server.onReadThumb = readThumb;
    server.onHttpFailed = [block = std::move(blocks.onHttpFailed)](const std::string& message) {
        if (block) {
            block(message);
        }
    };
    server.onRecvTask = [block = std::move(blocks.onRecvTask)](
                            const TransferTask& task, const std::vector<TransferFile>& files) {
        return recvTask(task, files, block);
    };
    server.onRecvProgress = recvProgress;
    server.onRecvNotif = [block = std::move(blocks.onRecvNotif)](const TransferTask& task,
                                                                 bool accepted) {
        recvNotif(task, accepted, block);
    };
    server.onStartTask = startTask;
    server.onStopTask = stopTask;
    server.onShareReq = shareReq;
    server.onShareTaskCreated = [block = std::move(blocks.onShareTaskCreated)](
                                    const std::string&, const ServerInfo& requester) {
        if (block) {
            block(shareTaskCreatedMessage(requester));
        }
    };
}

}  // namespace servercallbacks
