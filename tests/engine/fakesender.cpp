/*
 * Runs the sending side of the receive tests on a TestHttpsServer. GET "/" returns a ServerInfo
 * record. "/file/read" looks the file up in the send store and answers through readSentFile. The
 * start, stop and progress routes only check the password. Tests steer the sender through hooks
 * kept under m_mutex: a read fault, hold predicates for info and progress, and a count of info
 * requests to ignore. Handlers copy these under the lock and call them without it. Every hold and
 * partial answer polls server idle every 10 ms, so each one ends once the server stops.
 */
#include "tests/engine/fakesender.h"

#include "core/json/jsonvalue.h"
#include "core/records/serverinfo.h"
#include "core/server/peerbodies.h"
#include "core/store/transfertaskdb.h"
#include "engine/senderread.h"

#include <chrono>

FakeSender::FakeSender(std::string uid, std::string pwd, TestHttpsServer::Identity identity)
    : m_uid(std::move(uid)), m_pwd(std::move(pwd)), m_server(identity) {
    // Headers and body go out in separate writes; without this each small
    // answer would wait for the client's delayed acknowledgement.
    m_server.server().set_tcp_nodelay(true);
    // One connection per download worker for a whole folder, as with the
    // real server, rather than a new handshake every few requests.
    m_server.server().set_keep_alive_max_count(100000);
    m_server.get("/", [this](const httplib::Request& req, httplib::Response& res) {
        bool ignore = false;
        {
            std::lock_guard lock(m_mutex);
            // The test and the decrement happen in one locked step, so concurrent GETs each take
            // their own slot. Once the count reaches 0, requests are served.
            ignore = m_infosToIgnore > 0;
            m_infosToIgnore -= ignore ? 1 : 0;
        }
        if (ignore) {
            // An ignored request polls idle in 10 ms steps until it reports false, then returns
            // without setting any content.
            while (m_server.idle(std::chrono::milliseconds(10))) {
            }
            return;
        }
        // The hold comes before the password check, so a request with a wrong password waits too.
        waitWhileHeld(&FakeSender::m_holdInfo);
        if (!passwordOk(req, res)) {
            return;
        }
        ServerInfo me;
        me.uid = m_uid;
        me.name = "Sender";
        me.type = "mac";
        me.pwd = m_pwd;
        me.port = ServerInfo::kDefaultPort;
        res.set_content(me.toJson(ServerInfo::Pwd::Real).toJsonString(), "application/json");
    });
    m_server.post("/file/read", [this](const httplib::Request& req, httplib::Response& res) {
        serveRead(req, res);
    });
    // Start and stop send back an empty answer unless the password check sets 401.
    for (const char* path : {"/task/recv/start", "/task/recv/stop"}) {
        m_server.post(path, [this](const httplib::Request& req, httplib::Response& res) {
            passwordOk(req, res);
        });
    }
    m_server.post("/task/recv/progress",
                  [this](const httplib::Request& req, httplib::Response& res) {
                      // This route is held before its password check, like GET "/".
                      waitWhileHeld(&FakeSender::m_holdReports);
                      passwordOk(req, res);
                  });
}

// hook points at one of the two hold members. The predicate is copied under the lock on each pass,
// so a test can replace or clear it during a hold, and the next 10 ms poll sees the change. The
// loop ends on an empty hook, a false predicate, or idle reporting false.
void FakeSender::waitWhileHeld(std::function<bool()> FakeSender::*hook) {
    for (;;) {
        std::function<bool()> hold;
        {
            std::lock_guard lock(m_mutex);
            hold = this->*hook;
        }
        if (!hold || !hold() || !m_server.idle(std::chrono::milliseconds(10))) {
            return;
        }
    }
}

void FakeSender::setReadFault(ReadFault fault) {
    std::lock_guard lock(m_mutex);
    m_readFault = std::move(fault);
}

void FakeSender::holdInfoWhile(std::function<bool()> hold) {
    std::lock_guard lock(m_mutex);
    m_holdInfo = std::move(hold);
}

void FakeSender::ignoreInfos(int count) {
    std::lock_guard lock(m_mutex);
    m_infosToIgnore = count;
}

void FakeSender::holdReportsWhile(std::function<bool()> hold) {
    std::lock_guard lock(m_mutex);
    m_holdReports = std::move(hold);
}

bool FakeSender::passwordOk(const httplib::Request& req, httplib::Response& res) const {
    // An empty password opens every route; otherwise the X-PWD header must match it exactly.
    if (m_pwd.empty() || req.get_header_value("X-PWD") == m_pwd) {
        return true;
    }
    res.status = 401;
    res.set_content("Invalid password.", "text/plain");
    return false;
}

void FakeSender::serveRead(const httplib::Request& req, httplib::Response& res) {
    if (!passwordOk(req, res)) {
        return;
    }
    const Read read = peerbodies::parseFileRead(req.body);
    ReadFault fault;
    {
        std::lock_guard lock(m_mutex);
        fault = m_readFault;
    }
    // The fault is a copy taken under the lock and run without it, so a slow fault does not block
    // setReadFault or the other handlers' hooks.
    if (fault && fault(read, res)) {
        return;
    }
    TransferTaskDb store(TransferTaskDb::Direction::Send);
    TransferFile file;
    // A negative result is a store error and answers 500 with its message. Zero means the task has
    // no such file and answers 404. Anything above zero goes on to the read.
    const int found = store.file(read.tid, read.fid, file);
    if (found < 0) {
        res.status = 500;
        res.set_content(store.lastErr(), "text/plain");
        return;
    }
    if (found == 0) {
        res.status = 404;
        res.set_content("Invalid File.", "text/plain");
        return;
    }
    // Like the real server: one buffer per worker, made once, so that a
    // folder of small files does not clear 10 MiB per request.
    thread_local std::string buffer;
    // The buffer is resized on every request, so a setChunkSize made between reads takes effect on
    // the next one. Its size is the largest byte count passed to readSentFile.
    buffer.resize(static_cast<size_t>(m_chunkSize.load()));
    const MarlquinHttpServer::OnReadFileResult result =
        readSentFile(read.tid, file, read.subpath, read.offset, buffer.data(),
                     static_cast<int32_t>(buffer.size()));
    if (result.error) {
        res.status = 500;
        res.set_content(result.text, "text/plain");
        return;
    }
    // A directory answers with result.text as its whole body and X-EOF set.
    if (result.isDirectory) {
        res.set_header("X-EOF", "1");
        res.set_content(result.text, "inode/directory");
        return;
    }
    if (result.eof) {
        res.set_header("X-EOF", "1");
    }
    // An open chunk is read here whole: this sender answers in one piece.
    size_t got = 0;
    // When readSentFile returns an open chunk, its bytes are copied into the buffer from position
    // 0. A failed or short copy answers 500 rather than send a truncated body.
    if (result.chunk && result.size > 0 &&
        (!result.chunk->read(0, buffer.data(), static_cast<size_t>(result.size), got) ||
         got != static_cast<size_t>(result.size))) {
        res.status = 500;
        res.set_content("Short read.", "text/plain");
        return;
    }
    // The body is the first result.size bytes of the buffer, whether readSentFile filled them
    // directly or they came from the chunk.
    res.set_content(buffer.data(), static_cast<size_t>(result.size), "application/octet-stream");
}

bool FakeSender::sendHeadAndWait(httplib::DataSink& sink, const std::string& head, Gate& reached,
                                 const Gate& release) {
    // An empty head counts as written. reached opens even when the write failed, so a test waiting
    // on it is never stuck.
    const bool written = head.empty() || sink.write(head.data(), head.size());
    reached.open();
    while (written && !release.isOpen()) {
        if (!m_server.idle(std::chrono::milliseconds(10))) {
            return false;
        }
    }
    return written;
}

void FakeSender::sendPartlyAndHold(httplib::Response& res, std::string head, size_t declaredLength,
                                   std::shared_ptr<Gate> reached, std::shared_ptr<Gate> release) {
    res.set_content_provider(
        declaredLength, "application/octet-stream",
        [this, head = std::move(head), reached, release](size_t, size_t, httplib::DataSink& sink) {
            sendHeadAndWait(sink, head, *reached, *release);
            // Returning false ends the answer short of declaredLength, which breaks the
            // connection.
            return false;
        });
}

void FakeSender::sendInTwoParts(httplib::Response& res, std::string head, std::string rest,
                                std::shared_ptr<Gate> reached, std::shared_ptr<Gate> release) {
    // The declared length is the sum of both parts, so the client has a complete body only once
    // rest is written.
    const size_t length = head.size() + rest.size();
    res.set_content_provider(length, "application/octet-stream",
                             [this, head = std::move(head), rest = std::move(rest), reached,
                              release](size_t, size_t, httplib::DataSink& sink) {
                                 return sendHeadAndWait(sink, head, *reached, *release) &&
                                        sink.write(rest.data(), rest.size());
                             });
}

std::vector<FakeSender::Read> FakeSender::reads() const {
    std::vector<Read> reads;
    // Bodies are parsed again from the server's record of requests, so reads answered by a fault
    // or refused by the password check are counted too.
    for (const TestHttpsServer::SeenRequest& seen : m_server.requestsTo("/file/read")) {
        reads.push_back(peerbodies::parseFileRead(seen.body));
    }
    return reads;
}

std::vector<TransferFileStatus> FakeSender::reportsOf(const std::string& fid) const {
    std::vector<TransferFileStatus> reports;
    // Every progress request is parsed; only those naming fid are kept, in recorded order.
    for (const TestHttpsServer::SeenRequest& seen : m_server.requestsTo("/task/recv/progress")) {
        const peerbodies::Progress progress = peerbodies::parseProgress(seen.body);
        if (progress.fid == fid) {
            reports.push_back(progress.status);
        }
    }
    return reports;
}
