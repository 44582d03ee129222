/*
 * Tests TransferTask: its constructor, its JSON message (which carries the files in peer form),
 * the peer reader that keeps the locally chosen root, and remoteView, which rewrites a task as the
 * other device sees it. Before each test the fixture saves this device's record with a known name,
 * password and port, so ServerInfo::me() gives values that new tasks and views copy.
 */
#include "core/records/transfertask.h"
#include "core/records/serverinfo.h"
#include "core/util/idcheck.h"
#include "tests/support/datadirguard.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

class TransferTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from the current record so that the fields not set here, such as uid and type,
        // keep their stored values.
        ServerInfo me = ServerInfo::me();
        me.name = "Me";
        me.pwd = "mine";
        me.port = 3000;
        ServerInfo::saveMe(me);
        // m_me is read back after saving, so it holds the uid and type as stored, and the tests
        // compare against those.
        m_me = ServerInfo::me();
    }
    DataDirGuard m_guard;
    ServerInfo m_me;
};

TEST_F(TransferTaskTest, NewOutgoingTask) {
    // Seconds since the epoch, taken before construction. created must fall within five seconds
    // after this.
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const TransferTask task("10.0.0.2", 20168, "peer-uid", "Peer", "win");
    EXPECT_TRUE(isValidId(task.uid));
    EXPECT_EQ(task.local_uid, m_me.uid);
    EXPECT_EQ(task.from_me, 1);
    EXPECT_EQ(task.started, 0);
    EXPECT_EQ(task.pwd, "");
    EXPECT_EQ(task.root, "");
    EXPECT_GE(task.created, before);
    EXPECT_LE(task.created, before + 5);
    // Even a task built from empty arguments gets its own fresh uid.
    EXPECT_NE(TransferTask("", 0, "", "", "").uid, task.uid);
}

TEST_F(TransferTaskTest, MessageHasEveryMemberInOrderWithEmptyPwdAndFiles) {
    TransferTask task;
    // A default task counts as sent from this device.
    EXPECT_EQ(task.from_me, 1);
    task.uid = "t";
    task.created = 1700000000123;
    task.st.total = 9;  // the status never travels
    // All twelve members appear in a fixed order, files last and empty here; pwd is written even
    // when empty. created is written as the number given.
    EXPECT_EQ(
        task.toJson({}).toJsonString(),
        R"({ "uid": "t", "ip": "", "port": 0, "pwd": "", "remote_uid": "", "remote_name": "", )"
        R"("remote_type": "", "local_uid": "", "from_me": 1, "started": 0, "root": "", )"
        R"("created": 1700000000123, "files": [ ] })");
}

TEST_F(TransferTaskTest, RoundTripWithFilesInPeerForm) {
    TransferTask task("10.0.0.2", 20168, "peer", "Peer", "win");
    task.pwd = "p";
    task.root = "file:///save/";
    std::vector<TransferFile> files;
    // The second file is a folder of size 0; only the first gets a save_path, which must not
    // survive the trip.
    files.emplace_back(task.uid, "", "file:///a", "", "a.txt", "text/plain", 3);
    files.emplace_back(task.uid, "", "file:///b", "", "b", "inode/directory", 0);
    files[0].save_path = "/local/only";

    TransferTask back;
    std::vector<TransferFile> read;
    read.emplace_back();  // the reader appends; it does not clear
    // The reader appends the two files after the existing entry, so read ends with three entries
    // and the sent files sit at indexes 1 and 2.
    back.fromJson(task.toJson(files), read);
    // Equality with the original shows that every task member, root included, survives the full
    // reader.
    EXPECT_EQ(back, task);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[1].uid, files[0].uid);
    EXPECT_EQ(read[1].file_name, "a.txt");
    EXPECT_EQ(read[1].save_path, "") << "save_path does not travel";
    EXPECT_EQ(read[1].uri, "") << "uri does not travel";
    EXPECT_EQ(read[2].mime, "inode/directory");
}

TEST_F(TransferTaskTest, FilesMemberShapes) {
    struct Case {
        const char* files;
        size_t count;
    };
    // A files member that is missing or is not an array yields no files. Each element of an array
    // yields one default TransferFile, even a number or a string.
    const Case cases[] = {{"", 0},
                          {R"(, "files": [])", 0},
                          {R"(, "files": [1, "x"])", 2},
                          {R"(, "files": "nope")", 0}};
    for (const Case& c : cases) {
        TransferTask task;
        std::vector<TransferFile> files;
        task.fromJson(JsonValue::parse(std::string(R"({"uid": "t")") + c.files + "}"), files);
        ASSERT_EQ(files.size(), c.count) << c.files;
        for (const TransferFile& f : files) {
            EXPECT_EQ(f, TransferFile{});
        }
    }
}

TEST_F(TransferTaskTest, PeerReaderIgnoresRootAndPlantedFileMembers) {
    // The offer sets a root for the task and local members in its file. fromPeerJson must keep the
    // root chosen here and reduce each file to its peer members.
    const auto offer = JsonValue::parse(
        R"({"uid":"t","ip":"1.2.3.4","port":7,"pwd":"pw","remote_uid":"r","root":"/etc",
            "from_me":1,"created":5,
            "files":[{"uid":"f","tid":"t","file_name":"x","total":3,"root":"..","uri":"file:///etc",
                      "thumb":"file:///t","save_path":"/etc/passwd","status":1,"offset":3}]})");
    TransferTask task;
    task.root = "file:///chosen/";
    std::vector<TransferFile> files;
    task.fromPeerJson(offer, files);
    EXPECT_EQ(task.uid, "t");
    EXPECT_EQ(task.pwd, "pw");
    EXPECT_EQ(task.port, 7);
    EXPECT_EQ(task.created, 5);
    // The root chosen on this device before reading stays; the offer's "/etc" is ignored.
    EXPECT_EQ(task.root, "file:///chosen/");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].uid, "f");
    EXPECT_EQ(files[0].total, 3);
    EXPECT_EQ(files[0].root, "");
    EXPECT_EQ(files[0].uri, "");
    EXPECT_EQ(files[0].thumb, "");
    EXPECT_EQ(files[0].save_path, "");
    EXPECT_EQ(files[0].st, TransferFileStatus{});
}

TEST_F(TransferTaskTest, RemoteViewAddressesThisDeviceAndInvertsDirection) {
    TransferTask task("10.0.0.2", 20168, "peer", "Peer", "win");
    task.pwd = "theirs";
    task.started = 1;
    task.root = "r";
    task.st.successes = 2;
    // The view keeps uid, started, root, created and status. It takes the peer's uid as local_uid
    // and this device's saved uid, name and type as the remote side, uses this device's port and
    // password, clears ip and inverts from_me.
    const TransferTask view = task.remoteView();
    EXPECT_EQ(view.uid, task.uid);
    EXPECT_EQ(view.ip, "");
    EXPECT_EQ(view.port, 3000);
    EXPECT_EQ(view.pwd, "mine");
    EXPECT_EQ(view.remote_uid, m_me.uid);
    EXPECT_EQ(view.remote_name, "Me");
    EXPECT_EQ(view.remote_type, m_me.type);
    EXPECT_EQ(view.local_uid, "peer");
    EXPECT_EQ(view.from_me, 0);
    EXPECT_EQ(view.started, 1);
    EXPECT_EQ(view.root, "r");
    EXPECT_EQ(view.created, task.created);
    EXPECT_EQ(view.st, task.st);

    // The inversion works both ways: from_me 0 becomes 1.
    task.from_me = 0;
    EXPECT_EQ(task.remoteView().from_me, 1);
}

}  // namespace
