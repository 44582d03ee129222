/*
 * Does the sending side's network steps against another device's HTTP service. connectDevice
 * fetches the device's info and saves it, with the port and any password, to the server model; its
 * result then feeds sendTask, which builds a task from the given paths, stores it among sent tasks
 * and posts it, and requestSharedFiles, which lists the device's shares, asks for all of them and
 * builds the task its answer describes. Each returns none, with `error` set, at the first step
 * that fails.
 */
#include "tests/tools/device/sending.h"

#include "bridge/appendtransferfilefromurl.h"
#include "bridge/expmarlquinhttpclient.h"
#include "bridge/expsharefilesdb.h"
#include "bridge/exptransfertaskdb.h"
#include "bridge/servermodel.h"
#include "core/util/fileurl.h"
#include "core/util/stringutil.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string remoteError(const ExpMarlquinHttpClientResult& result) {
    return stringFormat("Remote error, return %d. error: %s", result.status(),
                        result.str().c_str());
}

}  // namespace

std::optional<ExpServerInfo> connectDevice(const std::string& ip, int32_t port,
                                           const std::string& pwd, std::string& error) {
    ExpServerInfo info;
    ExpMarlquinHttpClient client;
    const ExpMarlquinHttpClientResult result = client.infoFromIp(ip, port, pwd, info);
    // 401 is told apart from other failures, so a wrong password gets its own message.
    if (result.status() == 401) {
        error = "Incorrect connection password.";
        return std::nullopt;
    }
    if (result.status() != 200) {
        error = "Device connection failed." + result.str();
        return std::nullopt;
    }
    // The port connected to replaces whatever the info carried, and the password does so only when
    // one was given, so an empty one keeps the info's own.
    info.setPort(port);
    if (!pwd.empty()) {
        info.setPwd(pwd);
    }
    ServerModel::saveItemWithIp(ip, port, info);
    return info;
}

std::optional<ExpTransferTask> sendTask(const std::string& ip, int32_t port,
                                        const ExpServerInfo& server,
                                        const std::vector<std::string>& paths, std::string& error) {
    const std::shared_ptr<ExpTransferTask> task =
        ExpTransferTask::createWithIp(ip, port, server.uid(), server.name(), server.devType());
    ExpTransferFileList files;
    for (const std::string& path : paths) {
        std::error_code ec;
        // A relative path resolves against the working directory; lexically_normal drops dot parts
        // but keeps a trailing slash, so "photos/" becomes "<cwd>/photos/". A check that fails
        // sets `ec`, which counts as missing too.
        const fs::path place = fs::absolute(path, ec).lexically_normal();
        if (ec || !fs::exists(place, ec)) {
            error = "No such file or folder: " + path;
            return std::nullopt;
        }
        // A folder's URL names it without a trailing slash, so its last
        // component is its name.
        std::string text = place.string();
        // Stops at one character, so the root "/" stays itself.
        while (text.size() > 1 && text.back() == '/') {
            text.pop_back();
        }
        appendTransferFileFromUrl(task->uid(), files, fileurl::fromPath(text));
    }
    // The task is stored among sent tasks before the offer is posted; a refused post returns none
    // and leaves the stored task in place.
    ExpTransferTaskDb sent(ExpTransferTaskDb::Direction::Send);
    if (!sent.newTask(*task, files)) {
        error = sent.lastErr();
        return std::nullopt;
    }
    ExpMarlquinHttpClient client;
    const ExpMarlquinHttpClientResult result =
        client.sendTaskToIp(ip, port, server.pwd(), *task, files);
    if (result.status() != 200) {
        error = remoteError(result);
        return std::nullopt;
    }
    return *task;
}

std::optional<RequestedTask> requestSharedFiles(const std::string& ip, int32_t port,
                                                const ExpServerInfo& server, std::string& error) {
    ExpMarlquinHttpClient client;
    const ExpMarlquinHttpClientResult list = client.shareFilesFromIp(ip, port, server.pwd());
    if (list.status() != 200) {
        error = list.str();
        return std::nullopt;
    }
    std::vector<std::string> ids;
    // A reply that cannot be parsed counts as an empty list, and so as sharing nothing.
    const std::vector<ExpShareFile> shares =
        ExpShareFilesDb::filesFromRemote(list).value_or(std::vector<ExpShareFile>{});
    for (const ExpShareFile& share : shares) {
        ids.push_back(share.uid());
    }
    if (ids.empty()) {
        error = "The device shares no files.";
        return std::nullopt;
    }
    ExpMarlquinHttpClient requester;
    const ExpMarlquinHttpClientResult answer =
        requester.sendShareReqToIp(ip, port, server.pwd(), ids);
    if (answer.status() != 200) {
        error = answer.str();
        return std::nullopt;
    }
    RequestedTask requested;
    // fromShareAnswer fills the files and returns an error text, empty on success.
    error = requested.task.fromShareAnswer(answer.str(), requested.files);
    if (!error.empty()) {
        return std::nullopt;
    }
    // The device's address and password come from this connection, whatever the answer held.
    requested.task.setIp(ip);
    requested.task.setPort(port);
    requested.task.setPwd(server.pwd());
    return requested;
}
