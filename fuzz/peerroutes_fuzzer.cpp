// Feeds arbitrary requests to every route of the peer server without the
// network: the first byte picks the route ('a' is the first), the rest is the
// body of a POST route, or the path ids ("/"-separated) of a GET route.
//
// The routes run against a store of their own in a fresh temporary data
// directory (never the user's), holding one sent task, a shared file and a
// shared folder under fixed ids that the seed corpus uses.

#include "core/json/jsonvalue.h"
#include "core/records/appdatadir.h"
#include "core/records/serverinfo.h"
#include "core/server/marlquinhttpserver.h"
#include "core/server/peerexchange.h"
#include "core/server/peerroutes.h"
#include "core/store/sharefilesdb.h"
#include "core/store/transfertaskdb.h"
#include "platform/uuid.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr const char* kOwnId = "5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d";
constexpr const char* kTaskId = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f1";
constexpr const char* kFileId = "1a2b3c4d-5e6f-4071-8293-a4b5c6d7e8f9";
constexpr const char* kFolderId = "2b3c4d5e-6f70-4182-93a4-b5c6d7e8f9a0";
constexpr const char* kShareId = "3c4d5e6f-7081-4293-a4b5-c6d7e8f9a0b1";
constexpr const char* kSharedFolderId = "4d5e6f70-8192-43a4-b5c6-d7e8f9a0b1c2";

std::string g_root;

void removeRoot() {
    ShareFilesDb::close();
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
}

void storeSentTask() {
    TransferTaskDb store(TransferTaskDb::Direction::Send);
    if (std::filesystem::exists(store.taskDir(kTaskId) + "/manifest.db")) {
        return;
    }
    TransferTask task("127.0.0.1", 20170, platform::newUuid(), "Peer", "win");
    task.uid = kTaskId;
    TransferFile file(kTaskId, "", "file:///shared/a.txt", "", "a.txt", "text/plain", 40);
    file.uid = kFileId;
    file.shareid = kShareId;
    TransferFile folder(kTaskId, "", "file:///shared/dir", "", "dir", "inode/directory", 0);
    folder.uid = kFolderId;
    store.newTask(task, {file, folder});
}

MarlquinHttpServer& server() {
    static MarlquinHttpServer instance;
    return instance;
}

void installCallbacks(MarlquinHttpServer& s) {
    s.onReadFile = [](const std::string&, const TransferFile& file, const std::string& subpath,
                      int64_t offset, char* buffer, int32_t size) {
        MarlquinHttpServer::OnReadFileResult result;
        if (file.mime == "inode/directory" && subpath.empty()) {
            result.isDirectory = true;
            result.text = R"([ { "subpath": "x", "isdir": false, "total": 3 } ])";
            return result;
        }
        if (offset < 0 || offset > file.total) {
            result.error = true;
            result.text = "Invalid argument";
            return result;
        }
        const int64_t left = file.total - offset;
        result.size = static_cast<int32_t>(std::min<int64_t>(left, size));
        std::memset(buffer, 'x', static_cast<size_t>(result.size));
        result.eof = left <= size;
        return result;
    };
    s.onReadThumb = [](const std::string& thumb, const std::string& mime) {
        return MarlquinHttpServer::OnReadThumbResult{false, mime, thumb};
    };
    s.onHttpFailed = [](const std::string&) {};
    s.onRecvTask = [](const TransferTask&, const std::vector<TransferFile>&) {
        return MarlquinHttpServer::OnRecvTaskResult{};
    };
    s.onRecvProgress = [](const std::string&, const std::string&, const TransferFileStatus&) {};
    s.onRecvNotif = [](const TransferTask&, bool) {};
    s.onStartTask = [](const std::string&) {};
    s.onStopTask = [](const std::string&) {};
    s.onShareReq = [](const std::string& tid, const ShareFile& share,
                      std::vector<TransferFile>& files) {
        files.emplace_back(tid, "", share.uri, share.thumb, share.name, share.mime, 1);
    };
    s.onShareTaskCreated = [](const std::string&, const ServerInfo&) {};
}

std::vector<std::string> splitPath(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('/', start);
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Always a fresh folder of our own, whatever the environment says: a run
    // must never write into a real data directory.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/marlquin-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    g_root = pattern;
    std::atexit(removeRoot);
    ::setenv(kDataDirVariable, (g_root + "/data").c_str(), 1);
    ::setenv("HOME", (g_root + "/home").c_str(), 1);

    ServerInfo me = ServerInfo::me();
    me.uid = kOwnId;
    ServerInfo::saveMe(me);
    ShareFile shared("a.txt", "file:///shared/a.txt", "text/plain", "", false);
    shared.uid = kShareId;
    ShareFilesDb::addFile(shared);
    ShareFile folder("dir", "file:///shared/dir", "inode/directory", "", true);
    folder.uid = kSharedFolderId;
    ShareFilesDb::addFile(folder);
    ShareFilesDb::setEnable(true);
    storeSentTask();
    installCallbacks(server());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::span<const PeerRoute> routes = peerRoutes();
    const PeerRoute& route = routes[static_cast<uint8_t>(data[0] - 'a') % routes.size()];
    PeerRequest request;
    request.remoteAddr = "127.0.0.1";
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (route.method == PeerRoute::Method::Post) {
        request.body = input;
    } else {
        request.pathIds = splitPath(input);
        request.mime = "image/png";
    }
    PeerResponse response;
    server().handle(route, request, response);

    // Keep the store as the seeds expect it: a refused offer removes the
    // sent task, and every granted share request adds a new one.
    if (response.status == 200 && std::string(route.pattern) == "/share/req") {
        const std::string tid = JsonValue::parse(response.body).get("uid").toString();
        TransferTaskDb(TransferTaskDb::Direction::Send).removeTask(tid, 1000);
    }
    storeSentTask();
    return 0;
}
