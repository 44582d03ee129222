/*
 * Stands in for another device by serving HTTPS routes on a TestHttpsServer, each handler first
 * passing through refuse(). Tests change the answers while it runs: an atomic hold flag and gate
 * delay GET "/", an atomic status drives "/task/recv", and a mutex guards the share list and the
 * share-request answer, which can be read and written from different threads. Until
 * setShareReqAnswer() is called, "/share/req" builds its answer from the peer's own record. The
 * destructor opens the gate so that a handler still held returns.
 */
#include "tests/ui/models/fakepeer.h"

#include "core/json/jsonvalue.h"
#include "core/records/transferfile.h"
#include "core/records/transfertask.h"
#include "platform/uuid.h"

FakePeer::FakePeer(std::string password) : m_password(std::move(password)) {
    m_record.uid = platform::newUuid();
    m_record.name = "Peer Laptop";
    m_record.type = "win";
    m_record.pwd = m_password;
    // A port of its own, unlike the one it is reached through.
    m_record.port = 30001;

    // A held answer waits for releaseInfo() or kHoldLimit, whichever comes first, and only then
    // checks the password.
    m_server.get("/", [this](const httplib::Request& req, httplib::Response& res) {
        if (m_holdInfo) {
            m_infoGate.waitFor(kHoldLimit);
        }
        if (refuse(req, res)) {
            return;
        }
        // m_record.pwd holds the password, but it is serialised with Pwd::Hidden so the answer
        // does not carry it.
        res.set_content(m_record.toJson(ServerInfo::Pwd::Hidden).toJsonString(),
                        "application/json");
    });
    m_server.post("/task/recv", [this](const httplib::Request& req, httplib::Response& res) {
        if (refuse(req, res)) {
            return;
        }
        res.status = m_taskRecvStatus.load();
        // A non-200 status gets a plain-text reason; 200 gets an empty body.
        res.set_content(res.status == 200 ? "" : "The task was not taken.", "text/plain");
    });
    m_server.post("/share/files", [this](const httplib::Request& req, httplib::Response& res) {
        if (refuse(req, res)) {
            return;
        }
        std::lock_guard lock(m_mutex);
        res.set_content(m_shareList, "application/json");
    });
    m_server.post("/share/req", [this](const httplib::Request& req, httplib::Response& res) {
        if (refuse(req, res)) {
            return;
        }
        // One lock covers both the status and body, so a concurrent setShareReqAnswer() can't pair
        // a new status with an old body.
        std::lock_guard lock(m_mutex);
        // An empty optional means no answer was set. Once setShareReqAnswer() is called, the
        // default task is never built again.
        if (!m_shareReqBody) {
            res.set_content(madeShareTask(req.body), "application/json");
            return;
        }
        res.status = m_shareReqStatus;
        res.set_content(*m_shareReqBody, "application/json");
    });
}

FakePeer::~FakePeer() {
    m_infoGate.open();
}

// Builds a task sent by this peer (from_me 0), using its record's port, uid, name and type. It
// adds one file per element of the request's "fids" array; names come from the index, not the ids.
// For example, three fids give shared0.txt, shared1.txt and shared2.txt, each text/plain and of
// size 5.
std::string FakePeer::madeShareTask(const std::string& requestBody) const {
    TransferTask task("", m_record.port, m_record.uid, m_record.name, m_record.type);
    task.from_me = 0;
    std::vector<TransferFile> files;
    const JsonValue fids = JsonValue::parse(requestBody).get("fids");
    for (int32_t i = 0; i < fids.length(); ++i) {
        files.emplace_back(task.uid, "", "", "", "shared" + std::to_string(i) + ".txt",
                           "text/plain", 5);
    }
    return task.toJson(files).toJsonString();
}

bool FakePeer::start() {
    return m_server.start();
}

ServerInfo FakePeer::record() const {
    return m_record;
}

void FakePeer::setShareList(std::string json) {
    std::lock_guard lock(m_mutex);
    m_shareList = std::move(json);
}

void FakePeer::setShareReqAnswer(int status, std::string body) {
    std::lock_guard lock(m_mutex);
    m_shareReqStatus = status;
    m_shareReqBody = std::move(body);
}

bool FakePeer::refuse(const httplib::Request& req, httplib::Response& res) const {
    // With no password set, every request passes. Otherwise the X-PWD header must match exactly.
    if (m_password.empty() || req.get_header_value("X-PWD") == m_password) {
        return false;
    }
    res.status = 401;
    res.set_content("Incorrect connection password.", "text/plain");
    return true;
}
