/*
 * Tests that the peer server refuses requests whose ids, subpaths, percent-encoded path segments
 * or malformed bodies could reach files outside its store, and that it caps request bodies
 * whatever length they declare. HomeGuard points the home and XDG folders into the test's
 * temporary root, and the fixture puts a home file and a "victim" file there. Both therefore sit
 * inside the tree that TreeSnapshot covers. The traversal test takes a snapshot and a callback
 * count before the hostile requests and compares both afterwards, so any write, creation or
 * callback shows up as a difference.
 */
#include "core/server/peerlimits.h"
#include "core/store/sharefilesdb.h"
#include "core/util/stringutil.h"
#include "tests/core/server/peerserverfixture.h"
#include "tests/support/tempdir.h"
#include "tests/support/treesnapshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

namespace {

using Method = MarlquinHttpClient::Method;

// Points the user's home and its data and cache folders into `root` for the
// guard's lifetime, so a test can watch everything the code could touch there.
class HomeGuard {
public:
    // Saves each variable's prior value before overwriting it, with nullopt when it was unset, so
    // the destructor can restore the environment exactly as it found it.
    explicit HomeGuard(const std::string& home) {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const char* previous = std::getenv(name);
            m_previous[name] = previous ? std::optional<std::string>(previous) : std::nullopt;
        }
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    }
    // A variable that was unset before is unset again rather than set to an empty string.
    ~HomeGuard() {
        for (const auto& [name, value] : m_previous) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    // Keyed by variable name; an empty optional marks a variable that was absent when the guard
    // was built.
    std::map<std::string, std::optional<std::string>> m_previous;
};

class HostileRequestsTest : public PeerServerTest {
protected:
    // The guard is emplaced only after the base setup, and both files go under the data
    // directory's root, so the snapshots in the tests cover them.
    void SetUp() override {
        PeerServerTest::SetUp();
        m_home.emplace(root("home"));
        writeTextFile(root("home/.local/share/keep.txt"), "home file");
        writeTextFile(root("victim/secret.txt"), "not for peers");
    }
    // The base teardown runs while the redirected environment is still in place; the guard is
    // reset only afterwards.
    void TearDown() override {
        PeerServerTest::TearDown();
        m_home.reset();
    }
    // Maps a relative path to an absolute one under the data directory's root, e.g. root("victim")
    // gives <root>/victim.
    std::string root(const std::string& relative) const { return m_dataDir.root().file(relative); }

    std::optional<HomeGuard> m_home;
};

// Builds a flat JSON object whose members are all strings, e.g. json({{"tid", "x"}}) gives an
// object with a single "tid" member holding "x".
std::string json(std::initializer_list<std::pair<const char*, std::string>> members) {
    JsonValue object = JsonValue::newObject();
    for (const auto& [key, value] : members) {
        object.setString(key, value);
    }
    return object.toJsonString();
}

// Each case aims a request at something outside the store and expects a fixed refusal status; at
// the end no callback may have fired and the tree must be unchanged.
TEST_F(HostileRequestsTest, RefusesEveryRequestThatCouldReachOutsideTheStore) {
    // T is the sent task's uid and F is the uid of its second file, "folder".
    const SentTask sent = storeSentTask({"a.txt", "folder"});
    const std::string T = sent.task.uid;
    const std::string F = sent.files[1].uid;
    const ShareFile share = storeShare("shared.txt", false);
    ShareFilesDb::setEnable(true);
    // Records every call, so any hostile /file/read that got past the checks would raise the call
    // count compared at the end.
    m_server->onReadFile = [this](const std::string&, const TransferFile&, const std::string&,
                                  int64_t, char*, int32_t) {
        calls.add("onReadFile");
        return MarlquinHttpServer::OnReadFileResult{true, false, false, 0, "[ ]", nullptr};
    };
    startServer();

    // Ids are resolved below <data>/tasks_send; these lead to <root>/victim.
    const std::string up = "../../victim";
    // The same target as `up`, but written as an absolute path, for use as an id or a subpath.
    const std::string absolute = root("victim");
    const std::string me = ServerInfo::me().uid;
    // An offer whose task uid is itself a path leading up out of the store.
    JsonValue offerWithPathId = JsonValue::newObject();
    offerWithPathId.setString("uid", up);
    offerWithPathId.setString("local_uid", me);
    // An offer with the real task uid whose only file uid points into the victim folder.
    JsonValue offerWithPathFile = JsonValue::newObject();
    offerWithPathFile.setString("uid", T);
    offerWithPathFile.setString("local_uid", me);
    JsonValue pathFile = JsonValue::parse(json({{"uid", up + "/secret.txt"}, {"tid", T}}));
    JsonValue fileList = JsonValue::newArray();
    fileList.append(pathFile);
    offerWithPathFile.set("files", fileList);
    // A share request from this server's own uid whose file ids go up a level, are absolute, or
    // prefix the real share uid with a slash.
    JsonValue shareReq = JsonValue::newObject();
    shareReq.set("server", JsonValue::parse(json({{"uid", me}})));
    JsonValue fids = JsonValue::newArray();
    for (const std::string& fid : {std::string("../share"), absolute, "/" + share.uid}) {
        fids.append(JsonValue::fromString(fid));
    }
    shareReq.set("fids", fids);
    // 100000 levels of nested arrays, to show that the parser's depth limit refuses the body
    // instead of exhausting the stack.
    const std::string deepNesting = std::string(100000, '[') + std::string(100000, ']');

    struct Case {
        Method method;
        std::string path;
        std::string body;
        int status;
    };
    // Keeps the task and file real so that only the subpath is hostile.
    auto subpath = [&](const std::string& value) {
        return json({{"tid", T}, {"fid", F}, {"subpath", value}});
    };
    // Bad task or file ids on /file/read and /task/recv/progress give 404, bad subpaths and offers
    // give 403, and notif, start, stop and share requests give 500. The embedded NUL case is built
    // with an explicit length of 10 so the NUL and the "../../x" after it stay in the string.
    const Case cases[] = {
        {Method::Post, "/file/read", json({{"tid", up}, {"fid", F}}), 404},
        {Method::Post, "/file/read", json({{"tid", absolute}, {"fid", F}}), 404},
        {Method::Post, "/file/read", json({{"tid", T + "/.."}, {"fid", F}}), 404},
        {Method::Post, "/file/read", json({{"tid", T}, {"fid", "../manifest.db"}}), 404},
        {Method::Post, "/file/read", json({{"tid", "/"}, {"fid", "/"}}), 404},
        {Method::Post, "/file/read", subpath("../../victim"), 403},
        {Method::Post, "/file/read", subpath(absolute), 403},
        {Method::Post, "/file/read", subpath("/etc/passwd"), 403},
        {Method::Post, "/file/read", subpath("a/../../x"), 403},
        {Method::Post, "/file/read", subpath("..\\..\\victim"), 403},
        {Method::Post, "/file/read", subpath(std::string("a\0/../../x", 10)), 403},
        {Method::Post, "/file/read", subpath("."), 403},
        {Method::Post, "/file/read", subpath("a//b"), 403},
        {Method::Get, "/file/thumb/..%2F..%2Fvictim/" + F, "", 404},
        {Method::Get, "/file/thumb/%2e%2e/" + F, "", 404},
        {Method::Get, "/file/thumb/" + T + "/%2e%2e", "", 404},
        {Method::Get, "/share/thumb/..%2Fshare", "", 404},
        {Method::Get, "/share/thumb/%2e%2e", "", 404},
        {Method::Post, "/task/recv", offerWithPathId.toJsonString(), 403},
        {Method::Post, "/task/recv", offerWithPathFile.toJsonString(), 403},
        {Method::Post, "/task/recv/notif", R"({ "tid": "../../victim", "accept": false })", 500},
        {Method::Post, "/task/recv/notif", R"({ "tid": "", "accept": false })", 500},
        {Method::Post, "/task/recv/notif", R"({ "tid": ".", "accept": false })", 500},
        {Method::Post, "/task/recv/notif", json({{"tid", absolute}}), 500},
        {Method::Post, "/task/recv/progress",
         json({{"tid", T}, {"fid", "../../../victim/secret.txt"}}), 404},
        {Method::Post, "/task/recv/progress", json({{"tid", up}, {"fid", "secret.txt"}}), 404},
        // Would overwrite the task's own status file.
        {Method::Post, "/task/recv/progress", json({{"tid", T}, {"fid", "status"}}), 404},
        {Method::Post, "/task/recv/start", json({{"tid", up}}), 500},
        {Method::Post, "/task/recv/stop", json({{"tid", absolute}}), 500},
        {Method::Post, "/share/req", shareReq.toJsonString(), 500},
        {Method::Post, "/file/read", "not json", 404},
        {Method::Post, "/task/recv", "not json", 403},
        {Method::Post, "/task/recv/notif", "not json", 500},
        {Method::Post, "/task/recv/progress", "not json", 404},
        {Method::Post, "/task/recv/start", "not json", 500},
        {Method::Post, "/task/recv/stop", "not json", 500},
        {Method::Post, "/share/req", "not json", 500},
        {Method::Post, "/task/recv", deepNesting, 403},
    };

    // Everything the routes may create on first use exists before the snapshot.
    ASSERT_EQ(client().readFile(peer(), T, F, "", 0).status, 200);
    // These two requests let the routes create any first-use files before the snapshot, so those
    // files do not show up as changes caused by the hostile requests.
    ASSERT_EQ(client().shareFiles(peer()).status, 200);
    const TreeSnapshot before = TreeSnapshot::take(m_dataDir.root().path());
    const size_t callsBefore = calls.count();

    // The trace shows at most 120 bytes of the body, so the deeply nested case does not flood the
    // failure output.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.body.substr(0, 120));
        const HttpResult result = client().request(c.method, peer(), c.path, c.body);
        EXPECT_EQ(result.status, c.status) << result.data;
    }
    EXPECT_EQ(calls.count(), callsBefore) << "a refused request reached a callback";
    const TreeSnapshot after = TreeSnapshot::take(m_dataDir.root().path());
    EXPECT_TRUE(before == after) << before.diff(after);
}

// Each body is one byte over its route's limit and must get 413, whether it arrives chunked or
// behind an Expect header, and no callback may fire.
TEST_F(HostileRequestsTest, BodiesAreCappedWhateverLengthTheyDeclare) {
    startServer();
    // With `large`, /task/recv and /share/req are one byte over kMaxBodyBytes; with `small`,
    // /file/read and /task/recv/progress are one byte over kMaxSmallBodyBytes.
    const std::string large(peerlimits::kMaxBodyBytes + 1, ' ');
    const std::string small(peerlimits::kMaxSmallBodyBytes + 1, ' ');
    struct Case {
        const char* path;
        // A reference to `large` or `small`, which both outlive the cases array.
        const std::string& body;
        // Chunked, the length is known only as the body arrives; declared,
        // the request is refused on its headers, and a client that waits
        // for the go-ahead never sends the body.
        const char* framing;
    };
    const Case cases[] = {
        {"/task/recv", large, "Transfer-Encoding: chunked"},
        {"/share/req", large, "Transfer-Encoding: chunked"},
        {"/file/read", small, "Transfer-Encoding: chunked"},
        {"/task/recv", large, "Expect: 100-continue"},
        {"/task/recv/progress", small, "Expect: 100-continue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.framing);
        CURLHelper2 curl;
        // For chunked cases an empty "Expect:" header stops curl from adding its own 100-continue,
        // so the body starts at once; the other cases pass a harmless header in that place.
        const bool chunked = std::string(c.framing).starts_with("Transfer");
        ASSERT_TRUE(curl.setUrl(stringFormat("https://127.0.0.1:%d%s", peer().port, c.path),
                                {c.framing, chunked ? "Expect:" : "X-None: 1"}));
        curl_easy_setopt(curl.handle(), CURLOPT_POST, 1L);
        // curl reads the body straight from `c.body`, so the string must stay alive until
        // response() returns; the explicit size is needed because the body is not read up to a
        // terminator.
        curl_easy_setopt(curl.handle(), CURLOPT_POSTFIELDS, c.body.data());
        curl_easy_setopt(curl.handle(), CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(c.body.size()));
        // Only the status matters; the body that came back is ignored.
        curl.response();
        EXPECT_EQ(curl.status(), 413);
    }
    EXPECT_EQ(calls.count(), 0u);
}

}  // namespace
