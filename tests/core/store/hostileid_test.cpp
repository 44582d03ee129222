#include "core/store/taskdirfiledb.h"
#include "core/store/transfertaskdb.h"

#include "platform/uuid.h"
#include "tests/core/store/samplerecords.h"
#include "tests/support/datadirguard.h"
#include "tests/support/tempdir.h"
#include "tests/support/treesnapshot.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Direction = TransferTaskDb::Direction;

// Ids arrive from peers and name folders and files of the stores. Each
// operation is given hostile ids, as the task id or as the file id, and must
// fail without creating, changing or removing anything anywhere: not outside
// the store root, and not inside it either (an id with a NUL byte would name
// an existing task if the byte cut the path short).
class HostileIdTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_sent = sampleTask();
        m_sentFiles = sampleFiles(m_sent, 1);
        ASSERT_TRUE(m_send.newTask(m_sent, m_sentFiles));
        m_received = sampleTask();
        m_receivedFiles = sampleFiles(m_received, 1);
        ASSERT_TRUE(m_recv.newTask(m_received, m_receivedFiles));
        ASSERT_TRUE(m_recv.saveTaskStatus(m_received.uid, taskCounts(1, 0, 0)));
        ASSERT_TRUE(m_recv.saveFileStatus(m_received.uid, fid(), fileStatus(0, 3)));
        writeTextFile(m_guard.dataDir() + "/x/manifest.db", "beside the stores");
        writeTextFile(m_guard.root().file("victim/status"), "outside the data directory");
    }

    const std::string& fid() const { return m_receivedFiles[0].uid; }

    std::vector<std::string> hostileIds() const {
        const std::string nul(1, '\0');
        return {
            "",
            ".",
            "..",
            "../x",
            "a/b",
            "/abs",
            m_guard.root().file("victim"),
            "../tasks_send/" + m_sent.uid,
            m_received.uid + nul + "/../../x",
            m_received.uid + nul,
            m_received.uid + "/",
            fid() + "/../status",
        };
    }

    DataDirGuard m_guard;
    TransferTaskDb m_send{Direction::Send};
    TransferTaskDb m_recv{Direction::Receive};
    TransferTask m_sent;
    std::vector<TransferFile> m_sentFiles;
    TransferTask m_received;
    std::vector<TransferFile> m_receivedFiles;
};

TEST_F(HostileIdTest, EveryOperationRefusesAndTouchesNothing) {
    // Each operation returns whether it reported a failure.
    using Operation = std::function<bool(TransferTaskDb&, const std::string&)>;
    const std::string tid = m_received.uid;
    const std::string fid = this->fid();
    const auto dirDbFails = [](const std::shared_ptr<TaskDirFileDb>& db) {
        TaskDirFileDb::Context context = db->readContext();
        DirTaskEntry entry;
        return !db->open() && !db->addEntries({DirTaskEntry{}}) && db->entryExists("s") == -1 &&
               db->readEntry("s", entry) == -1 && !db->setEntryStatus("s", 1, 5, "") &&
               !db->setDesc("d") && !db->setDt(1) && !db->resetFailed() && context.failed == 1;
    };
    const std::vector<std::pair<const char*, Operation>> operations = {
        {"newTask with the task id",
         [](TransferTaskDb& store, const std::string& id) {
             TransferTask task = sampleTask();
             task.uid = id;
             return !store.newTask(task, sampleFiles(task, 1));
         }},
        {"newTask with a file id",
         [](TransferTaskDb& store, const std::string& id) {
             const TransferTask task = sampleTask();
             std::vector<TransferFile> files = sampleFiles(task, 2);
             files[1].uid = id;
             return !store.newTask(task, files);
         }},
        {"task",
         [](TransferTaskDb& store, const std::string& id) {
             TransferTask task;
             return store.task(id, task) == -1;
         }},
        {"files",
         [](TransferTaskDb& store, const std::string& id) {
             std::vector<TransferFile> files;
             return store.files(id, files) == -1;
         }},
        {"file with the task id",
         [fid](TransferTaskDb& store, const std::string& id) {
             TransferFile file;
             return store.file(id, fid, file) == -1;
         }},
        {"file with the file id",
         [tid](TransferTaskDb& store, const std::string& id) {
             TransferFile file;
             return store.file(tid, id, file) == -1;
         }},
        {"removeTask",
         [](TransferTaskDb& store, const std::string& id) { return !store.removeTask(id, 200); }},
        {"updateTaskServer",
         [](TransferTaskDb& store, const std::string& id) {
             return !store.updateTaskServer(id, "1.2.3.4", 1, "pw");
         }},
        {"updateFilePlace with the task id",
         [fid](TransferTaskDb& store, const std::string& id) {
             return !store.updateFilePlace(id, fid, "/x", "x");
         }},
        {"updateFilePlace with the file id",
         [tid](TransferTaskDb& store, const std::string& id) {
             return !store.updateFilePlace(tid, id, "/x", "x");
         }},
        {"readPeerKey",
         [](TransferTaskDb& store, const std::string& id) {
             std::string pin;
             return !store.readPeerKey(id, pin);
         }},
        {"savePeerKey",
         [](TransferTaskDb& store, const std::string& id) {
             return !store.savePeerKey(id, "sha256//key");
         }},
        {"readTaskStatus",
         [](TransferTaskDb& store, const std::string& id) {
             TransferTaskStatus st;
             return !store.readTaskStatus(id, st);
         }},
        {"saveTaskStatus",
         [](TransferTaskDb& store, const std::string& id) {
             return !store.saveTaskStatus(id, taskCounts(9, 0, 0));
         }},
        {"readFileStatus with the task id",
         [fid](TransferTaskDb& store, const std::string& id) {
             TransferFileStatus st;
             return !store.readFileStatus(id, fid, st);
         }},
        {"readFileStatus with the file id",
         [tid](TransferTaskDb& store, const std::string& id) {
             TransferFileStatus st;
             return !store.readFileStatus(tid, id, st);
         }},
        {"saveFileStatus with the task id",
         [fid](TransferTaskDb& store, const std::string& id) {
             return !store.saveFileStatus(id, fid, fileStatus(0, 9));
         }},
        {"saveFileStatus with the file id",
         [tid](TransferTaskDb& store, const std::string& id) {
             return !store.saveFileStatus(tid, id, fileStatus(0, 9));
         }},
        {"markUnreported with the task id",
         [fid](TransferTaskDb& store, const std::string& id) {
             return !store.markUnreported(id, fid);
         }},
        {"markUnreported with the file id",
         [tid](TransferTaskDb& store, const std::string& id) {
             return !store.markUnreported(tid, id);
         }},
        {"clearUnreported with the task id",
         [fid](TransferTaskDb& store, const std::string& id) {
             return !store.clearUnreported(id, fid);
         }},
        {"clearUnreported with the file id",
         [tid](TransferTaskDb& store, const std::string& id) {
             return !store.clearUnreported(tid, id);
         }},
        {"unreportedFiles",
         [](TransferTaskDb& store, const std::string& id) {
             std::vector<std::string> fids;
             return !store.unreportedFiles(id, fids);
         }},
        {"folder database with the task id",
         [fid, dirDbFails](TransferTaskDb&, const std::string& id) {
             return dirDbFails(makeTaskDirFileDb(id, Direction::Receive, fid));
         }},
        {"folder database with the file id",
         [tid, dirDbFails](TransferTaskDb&, const std::string& id) {
             return dirDbFails(makeTaskDirFileDb(tid, Direction::Receive, id));
         }},
    };

    TreeSnapshot before = TreeSnapshot::take(m_guard.root().path());
    for (const auto& [name, operation] : operations) {
        for (const std::string& id : hostileIds()) {
            SCOPED_TRACE(std::string(name) + " with id \"" + id + "\" (" +
                         std::to_string(id.size()) + " bytes)");
            TransferTaskDb store(Direction::Receive);
            EXPECT_TRUE(operation(store, id));
            TreeSnapshot after = TreeSnapshot::take(m_guard.root().path());
            EXPECT_EQ(before, after) << before.diff(after);
            // Compare the next case with this state, so each fault shows on its own.
            before = std::move(after);
        }
    }
    EXPECT_FALSE(std::filesystem::exists("/abs"));
}

}  // namespace
