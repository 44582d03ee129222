// The sending device of the receiving benchmark (bench/receiving.sh): a peer
// server on 127.0.0.1 whose own record (its answer to GET "/") carries texts
// of the sizes asked, which offers a receiving device one task, of many
// small files or of one folder of many, and serves every read of it with
// bytes it makes up. Run it only inside a network namespace against
// 127.0.0.1 (bench/receiving.sh does).
//
//   marlquin-benchsender --port N --to PORT --receiver UID [--name-bytes B]
//                        [--files N | --folders D --folder-files F]
//                        [--file-bytes B] [--hold-entries]
//
// Its record's id, type and password are as long as a record may hold them;
// its name has --name-bytes bytes (as long as a record may hold by default).
// The offer names the device by that name when an offer may hold it, else
// by a short one. With --hold-entries the reads of the folder's files wait
// for SIGUSR1 before they are answered, so the receiver records the whole
// tree and can be stopped with every entry still to fetch. Prints
// {"event": "offered", ...} once the
// offer was answered, serves until SIGTERM or SIGINT, and prints
// {"event": "stopped", ...} with the reads it served.

#include "core/client/marlquinhttpclient.h"
#include "core/json/jsonvalue.h"
#include "core/records/serverinfo.h"
#include "core/records/transferfile.h"
#include "core/records/transfertask.h"
#include "core/server/peerlimits.h"
#include "tests/support/testhttpsserver.h"

#include <signal.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Options {
    int port = 0;
    int to = 0;
    std::string receiver;
    size_t nameBytes = ServerInfo::kMaxNameBytes;
    int files = 0;
    int folders = 0;
    int folderFiles = 0;
    int fileBytes = 1024;
    bool holdEntries = false;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--hold-entries") {
            options.holdEntries = true;
            continue;
        }
        if (i + 1 >= argc) {
            return false;
        }
        const std::string value = argv[++i];
        const long number = std::atol(value.c_str());
        if (arg == "--port") {
            options.port = static_cast<int>(number);
        } else if (arg == "--to") {
            options.to = static_cast<int>(number);
        } else if (arg == "--receiver") {
            options.receiver = value;
        } else if (arg == "--name-bytes") {
            options.nameBytes = static_cast<size_t>(number);
        } else if (arg == "--files") {
            options.files = static_cast<int>(number);
        } else if (arg == "--folders") {
            options.folders = static_cast<int>(number);
        } else if (arg == "--folder-files") {
            options.folderFiles = static_cast<int>(number);
        } else if (arg == "--file-bytes") {
            options.fileBytes = static_cast<int>(number);
        } else {
            return false;
        }
    }
    return options.port > 0 && options.to > 0 && !options.receiver.empty() &&
           (options.files > 0) != (options.folders > 0 && options.folderFiles > 0);
}

// The device's record, every text as long as asked.
ServerInfo ownRecord(const Options& options) {
    ServerInfo me;
    me.uid = std::string(ServerInfo::kMaxUidBytes, 'u');
    me.name = std::string(options.nameBytes, 'n');
    me.type = std::string(ServerInfo::kMaxTypeBytes, 't');
    me.pwd = std::string(ServerInfo::kMaxPwdBytes, 'p');
    me.port = options.port;
    return me;
}

// A folder's listing as a sender answers it: the sub-folders of the top
// level, or the files of one sub-folder.
std::string listing(const Options& options, const std::string& subpath) {
    JsonValue list = JsonValue::newArray();
    const bool top = subpath.empty();
    for (int i = 0; i < (top ? options.folders : options.folderFiles); ++i) {
        JsonValue entry = JsonValue::newObject();
        entry.setString("subpath", (top ? "d" : "f") + std::to_string(i));
        entry.setBool("isdir", top);
        entry.setInt64("total", top ? 0 : options.fileBytes);
        list.append(entry);
    }
    return list.toJsonString();
}

class Sender {
public:
    explicit Sender(const Options& options)
        : m_options(options),
          m_me(ownRecord(options)),
          m_server(TestHttpsServer::certPath().c_str(), TestHttpsServer::keyPath().c_str()) {
        makeOffer();
        m_server.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.get_header_value("X-PWD") != m_me.pwd) {
                res.status = 401;
                res.set_content("Invalid password.", "text/plain");
                return;
            }
            res.set_content(m_me.toJson(ServerInfo::Pwd::Real).toJsonString(), "application/json");
        });
        m_server.Post("/file/read", [this](const httplib::Request& req, httplib::Response& res) {
            read(req, res);
        });
        for (const char* path :
             {"/task/recv/notif", "/task/recv/start", "/task/recv/stop", "/task/recv/progress"}) {
            m_server.Post(path, [](const httplib::Request&, httplib::Response&) {});
        }
    }

    bool listen() {
        if (!m_server.is_valid() || !m_server.bind_to_port("127.0.0.1", m_options.port)) {
            return false;
        }
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) {
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Offers the task to the receiving device; its answer's status.
    int offer() const {
        MarlquinHttpClient client;
        return client
            .request(MarlquinHttpClient::Method::Post, PeerAddr{"127.0.0.1", m_options.to, ""},
                     "/task/recv", m_offer)
            .status;
    }

    void release() { m_holding.store(false); }

    void stop() {
        m_stopping.store(true);
        m_server.stop();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    long long listings() const { return m_listings.load(); }
    long long fileReads() const { return m_fileReads.load(); }

private:
    // The task as the receiving device must store it, made before the
    // server serves its reads.
    void makeOffer() {
        const std::string shownName = m_me.name.size() <= peerlimits::kMaxOfferTextBytes
                                          ? m_me.name
                                          : std::string("Bench sender");
        TransferTask task("", m_me.port, m_me.uid, shownName, m_me.type);
        task.pwd = m_me.pwd;
        task.local_uid = m_options.receiver;
        task.from_me = 0;
        std::vector<TransferFile> files;
        if (m_options.files > 0) {
            for (int i = 0; i < m_options.files; ++i) {
                files.emplace_back(task.uid, "", "", "", "f" + std::to_string(i) + ".bin",
                                   "application/octet-stream", m_options.fileBytes);
            }
        } else {
            files.emplace_back(task.uid, "", "", "", "tree", "inode/directory", 0);
            m_folderId = files.front().uid;
        }
        m_offer = task.toJson(files).toJsonString();
    }

    void read(const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("X-PWD") != m_me.pwd) {
            res.status = 401;
            return;
        }
        const JsonValue body = JsonValue::parse(req.body);
        const std::string subpath = body.get("subpath").toString();
        const int64_t offset = body.get("offset").toInt64();
        const bool inFolder = body.get("fid").toString() == m_folderId;
        if (inFolder && subpath.find('/') == std::string::npos) {
            ++m_listings;
            res.set_header("X-EOF", "1");
            res.set_content(listing(m_options, subpath), "inode/directory");
            return;
        }
        while (inFolder && m_holding.load() && !m_stopping.load()) {
            std::this_thread::sleep_for(10ms);
        }
        ++m_fileReads;
        const int64_t left = std::max<int64_t>(0, m_options.fileBytes - offset);
        res.set_header("X-EOF", "1");
        res.set_content(std::string(static_cast<size_t>(left), 'x'), "application/octet-stream");
    }

    const Options m_options;
    const ServerInfo m_me;
    std::string m_folderId;
    std::string m_offer;
    std::atomic<bool> m_holding{true};
    std::atomic<bool> m_stopping{false};
    std::atomic<long long> m_listings{0};
    std::atomic<long long> m_fileReads{0};
    httplib::SSLServer m_server;
    std::thread m_thread;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s --port N --to PORT --receiver UID [--name-bytes B]\n"
                     "       [--files N | --folders D --folder-files F] [--file-bytes B]"
                     " [--hold-entries]\n",
                     argv[0]);
        return 2;
    }
    // Taken by sigwait below only.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    Sender sender(options);
    if (!options.holdEntries) {
        sender.release();
    }
    if (!sender.listen()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    std::printf("{ \"event\": \"offered\", \"status\": %d }\n", sender.offer());
    std::fflush(stdout);
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) {
            continue;
        }
        if (signal == SIGUSR1) {
            sender.release();
            continue;
        }
        break;
    }
    sender.stop();
    std::printf("{ \"event\": \"stopped\", \"listings\": %lld, \"file_reads\": %lld }\n",
                sender.listings(), sender.fileReads());
    return 0;
}
