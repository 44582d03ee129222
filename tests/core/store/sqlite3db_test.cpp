/*
 * Tests the SQLite wrapper Sqlite3DB together with Sqlite3Command and Sqlite3Cursor.
 * Sqlite3Command carries SQL plus positional parameters added in order, and Sqlite3Cursor steps a
 * prepared statement and reads columns by name. Each fixture test opens m_db on a file in its own
 * TempDir, usually creating table t first through openWithTable. Results are checked through
 * rowCount, a second raw connection from RawDb, or a trace of the statements the connection ran.
 * The tests cover open modes and file modes, busy waiting, the result rules of exec, execute and
 * query, parameter binding, nested transactions, reuse of kept statements, checkpointing on close,
 * and openOrCreate after a crash.
 */
#include "core/store/sqlite3db.h"
#include "core/store/sqlite3command.h"
#include "core/store/sqlite3cursor.h"
#include "tests/core/store/rawdb.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Copies the in-memory bytes of a double into a string of exactly sizeof(double) bytes, in host
// byte order. The insertFromJson test hands these bytes to a kDouble SqlColumnValue and reads the
// column back as "1.5".
std::string doubleBytes(double value) {
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Fixture that gives every test a database path of its own and a connection that starts closed.
class Sqlite3DBTest : public ::testing::Test {
protected:
    // A new database with a table t(k primary key, v).
    void openWithTable() {
        ASSERT_TRUE(m_db.open(m_path, "", Sqlite3DB::kOpenCreate)) << m_db.lastError();
        ASSERT_EQ(m_db.exec("create table t (k INTEGER PRIMARY KEY, v);"), 0);
    }
    // Uses EXPECT rather than ASSERT because gtest's fatal assertions can only be used in
    // functions returning void.
    int rowCount() {
        Sqlite3Cursor row;
        EXPECT_TRUE(m_db.query("select count(*) as n from t", row));
        EXPECT_TRUE(row.next());
        return row.getInt("n");
    }
    // Records every statement that the connection runs.
    void traceStatements() {
        // With SQLITE_TRACE_STMT the third callback argument is the statement about to run, and
        // sqlite3_sql returns its SQL as prepared, with parameters still shown as ?. Each
        // statement of an exec script is traced on its own, which the transaction test relies on.
        sqlite3_trace_v2(
            m_db.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* context, void* stmt, void*) {
                static_cast<std::vector<std::string>*>(context)->push_back(
                    sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
                return 0;
            },
            &m_statements);
    }

    TempDir m_dir;
    // Derived from m_dir, so m_dir must be declared first; members are destroyed in reverse order,
    // so m_db goes before m_dir.
    std::string m_path = m_dir.file("test.db");
    Sqlite3DB m_db;
    std::vector<std::string> m_statements;
};

TEST_F(Sqlite3DBTest, OpenExistingOnlyOrCreate) {
    // Without the create flag a missing file is an error, and the attempt leaves no file behind.
    EXPECT_FALSE(m_db.open(m_path, "", Sqlite3DB::kOpenReadWrite));
    EXPECT_FALSE(m_db.isOpen());
    EXPECT_FALSE(m_db.lastError().empty()) << "a failed open keeps its message";
    EXPECT_FALSE(fs::exists(m_path));

    // A non-empty key is refused before any file is created, so the following create-open still
    // starts from nothing.
    EXPECT_FALSE(m_db.open(m_path, "key", Sqlite3DB::kOpenCreate)) << "no page encryption here";
    EXPECT_FALSE(fs::exists(m_path));

    EXPECT_TRUE(m_db.open(m_path, "", Sqlite3DB::kOpenCreate));
    EXPECT_TRUE(fs::exists(m_path));
    EXPECT_EQ(m_db.path(), m_path);
    // After close, lastError is empty, and reopening without the create flag succeeds because the
    // file now exists.
    m_db.close();
    EXPECT_FALSE(m_db.isOpen());
    EXPECT_EQ(m_db.lastError(), "");
    EXPECT_TRUE(m_db.open(m_path, "", Sqlite3DB::kOpenReadWrite));
}

// Whatever the user's umask lets through, a new store and its write-ahead log
// are readable by their owner alone; an existing file keeps its mode.
TEST_F(Sqlite3DBTest, NewDatabaseFilesAreOwnerOnly) {
    // umask is process-wide, and 022 would normally leave new files at 0644, so finding 0600 below
    // shows that the mode is set by the wrapper; the old mask is put back once the files exist.
    const mode_t oldMask = ::umask(022);
    std::string error;
    EXPECT_EQ(m_db.openOrCreate(m_path, "PRAGMA journal_mode=WAL; create table t (k);", error),
              Sqlite3DB::OpenResult::Opened)
        << error;
    // Writing after the switch to WAL makes the -wal and -shm files exist, so the loop below can
    // stat all three.
    ASSERT_EQ(m_db.exec("insert into t values (1);"), 0);
    const std::string existing = m_dir.file("existing.db");
    // A pre-existing empty file with mode 0640 shows that opening with kOpenCreate leaves the mode
    // of a file it did not create unchanged.
    writeTextFile(existing, "");
    ::chmod(existing.c_str(), 0640);
    Sqlite3DB other;
    EXPECT_TRUE(other.open(existing, "", Sqlite3DB::kOpenCreate));
    ::umask(oldMask);

    for (const std::string& path : {m_path, m_path + "-wal", m_path + "-shm"}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        // Masking with 0777 keeps only the permission bits, dropping the file-type and special
        // bits.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
    }
    struct stat st {};
    ASSERT_EQ(::stat(existing.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(Sqlite3DBTest, BusyTimeoutWaitsForAnotherWriter) {
    openWithTable();
    RawDb other(m_path);
    // BEGIN IMMEDIATE takes the write lock on the other connection and holds it, with one
    // uncommitted row, until the releaser commits; RawDb::exec yields an empty string on success.
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE; insert into t values(1, 'other');"), "");
    // The commit comes after 200 ms, so execute below has to wait at least that long; the test
    // passes only while m_db's busy timeout is longer than that delay.
    std::thread releaser([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        other.exec("COMMIT");
    });
    Sqlite3Command insert("insert into t values(2, 'mine')");
    // Without the busy timeout this fails at once with "database is locked".
    EXPECT_TRUE(m_db.execute(insert)) << m_db.lastError();
    releaser.join();
    // Row 1 comes from the other connection and row 2 from this one.
    EXPECT_EQ(rowCount(), 2);
}

TEST_F(Sqlite3DBTest, ExecRunsScriptsAndReportsTheMessage) {
    std::string error;
    // On a closed connection exec returns nonzero.
    EXPECT_NE(m_db.exec("select 1", &error), 0) << "closed";
    openWithTable();
    // Both statements of one string run, as the row count shows.
    EXPECT_EQ(m_db.exec("insert into t values(1, 'a'); insert into t values(2, 'b');", &error), 0);
    EXPECT_EQ(rowCount(), 2);
    EXPECT_NE(m_db.exec("create table t (x);", &error), 0);
    // The error out-parameter receives SQLite's message text exactly, with nothing added.
    EXPECT_EQ(error, "table t already exists");
}

TEST_F(Sqlite3DBTest, ExecuteIsTrueOnlyForAStatementThatIsDone) {
    openWithTable();
    ASSERT_EQ(m_db.exec("insert into t values(1, 'one');"), 0);
    struct Case {
        const char* sql;
        std::vector<int> params;
        bool result;
    };
    // execute is true only when stepping ends with the statement done. An update that touches no
    // row counts, while a select that stops on its first row does not. In the last case the second
    // parameter has no placeholder, so binding fails and nothing is stepped, which is why key 3 is
    // never stored.
    const Case cases[] = {
        {"update t set v='x' where k=?", {99}, true},  // matches no row
        {"insert into t values(?, 'two')", {2}, true},
        {"insert into t values(?, 'dup')", {1}, false},
        {"select * from t", {}, false},                       // yields a row
        {"selct nonsense", {}, false},                        // does not prepare
        {"insert into t values(?, 'three')", {3, 4}, false},  // bind fails: not stepped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        Sqlite3Command command(c.sql);
        for (const int p : c.params) {
            command.addInt(p);
        }
        EXPECT_EQ(m_db.execute(command), c.result);
    }
    EXPECT_EQ(rowCount(), 2) << "only the second insert stored a row";

    // After a failed step, lastError holds SQLite's message for the constraint.
    Sqlite3Command duplicate("insert into t values(1, 'dup')");
    EXPECT_FALSE(m_db.execute(duplicate));
    EXPECT_EQ(m_db.lastError(), "UNIQUE constraint failed: t.k");
}

TEST_F(Sqlite3DBTest, ParametersBindTheirKinds) {
    openWithTable();
    const std::string blob("a\0b", 3);
    const std::string textWithNul("x\0y", 3);
    // Six rows, each binding a key and then one value kind in turn: null, int, int64, double, text
    // and blob.
    Sqlite3Command insert("insert into t values(?, ?), (?, ?), (?, ?), (?, ?), (?, ?), (?, ?)");
    insert.addInt(1);
    insert.addNull();
    insert.addInt(2);
    insert.addInt(-7);
    insert.addInt(3);
    // 1 << 40 is 1099511627776, which lies above the 32-bit range, so the stored integer shows a
    // 64-bit bind.
    insert.addInt64(int64_t{1} << 40);
    insert.addInt(4);
    insert.addDouble(2.5);
    insert.addInt(5);
    insert.addText(textWithNul);
    insert.addInt(6);
    insert.addBlob(blob.data(), blob.size());
    ASSERT_TRUE(m_db.execute(insert)) << m_db.lastError();

    Sqlite3Cursor row;
    // typeof gives the stored class, and the length of the value cast to blob gives its size in
    // bytes. This separates the text, cut at its NUL, from the blob, which keeps all three bytes.
    ASSERT_TRUE(
        m_db.query("select typeof(v) as kind, v, length(cast(v as blob)) as len from t "
                   "order by k",
                   row));
    const std::vector<std::string> kinds = {"null", "integer", "integer", "real", "text", "blob"};
    std::vector<std::string> seen;
    std::vector<std::string> values;
    std::vector<int> lengths;
    while (row.next()) {
        seen.push_back(row.getText("kind"));
        values.push_back(row.getText("v"));
        lengths.push_back(row.getInt("len"));
    }
    // failed() stays false when next() stopped because the rows ran out rather than because a step
    // failed.
    EXPECT_FALSE(row.failed());
    EXPECT_EQ(seen, kinds);
    EXPECT_EQ(values[2], "1099511627776");
    EXPECT_EQ(values[3], "2.5");
    EXPECT_EQ(values[4], "x") << "text is bound up to its first NUL";
    EXPECT_EQ(lengths[5], 3) << "a blob keeps every byte";
}

TEST_F(Sqlite3DBTest, CursorReadsColumnsByLowerCaseName) {
    openWithTable();
    ASSERT_EQ(m_db.exec("insert into t values(7, NULL);"), 0);
    Sqlite3Cursor row;
    ASSERT_TRUE(m_db.query("select k as uid, v from t", row));
    ASSERT_TRUE(row.next());
    // Names are matched regardless of case, so "UID" and "Uid" both find the alias uid.
    EXPECT_EQ(row.getText("UID"), "7");
    EXPECT_EQ(row.getInt64("Uid"), 7);
    // An unknown name gives index -1, and the getters fall back to "" and 0, the same values a
    // NULL column yields below.
    EXPECT_EQ(row.columnIndex("missing"), -1);
    EXPECT_EQ(row.getText("missing"), "");
    EXPECT_EQ(row.getInt("missing"), 0);
    EXPECT_EQ(row.getText("v"), "") << "NULL";
    EXPECT_EQ(row.getInt64("v"), 0);
    // After the only row, next() is false, and failed() shows that this was the normal end.
    EXPECT_FALSE(row.next());
    EXPECT_FALSE(row.failed());

    // Preparing again forgets the columns of the previous statement.
    Sqlite3Command other("select ? as w");
    other.addText("again");
    // prepare on an already used cursor takes the raw handle and a command and binds its
    // parameter; the old column map is dropped, so uid is no longer found.
    ASSERT_TRUE(row.prepare(m_db.handle(), other));
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.getText("w"), "again");
    EXPECT_EQ(row.getText("uid"), "");
}

TEST_F(Sqlite3DBTest, NestedTransactionsShareOneRealTransaction) {
    openWithTable();
    traceStatements();
    using Statements = std::vector<std::string>;

    // At depth 0, commit and rollback return true and run no SQL, as the empty trace confirms.
    EXPECT_TRUE(m_db.commit()) << "depth 0";
    EXPECT_TRUE(m_db.rollback()) << "depth 0";
    EXPECT_EQ(m_statements, Statements{});

    // Only the outermost begin runs BEGIN TRANSACTION; each further begin only raises the depth,
    // here to 2.
    EXPECT_TRUE(m_db.begin());
    EXPECT_TRUE(m_db.begin());
    EXPECT_EQ(m_db.transactionDepth(), 2);
    EXPECT_TRUE(m_db.commit());
    EXPECT_EQ(m_statements, Statements{"BEGIN TRANSACTION"}) << "the inner commit runs nothing";
    EXPECT_TRUE(m_db.commit());
    EXPECT_EQ(m_statements, (Statements{"BEGIN TRANSACTION", "COMMIT TRANSACTION"}));
    EXPECT_EQ(m_db.transactionDepth(), 0);

    m_statements.clear();
    m_db.begin();
    ASSERT_EQ(m_db.exec("insert into t values(1, 'a');"), 0);
    m_db.begin();
    ASSERT_EQ(m_db.exec("insert into t values(2, 'b');"), 0);
    // A single rollback at depth 2 ends the real transaction at once and sets the depth to 0. It
    // also discards the outer insert, so the table stays empty.
    EXPECT_TRUE(m_db.rollback());
    EXPECT_EQ(m_db.transactionDepth(), 0);
    EXPECT_EQ(m_statements, (Statements{"BEGIN TRANSACTION", "insert into t values(1, 'a');",
                                        "insert into t values(2, 'b');", "ROLLBACK TRANSACTION"}));
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(Sqlite3DBTest, FailedCommitKeepsTheTransactionOpen) {
    openWithTable();
    // The deferred foreign key lets an orphan child row in during the transaction and fails only
    // at COMMIT.
    ASSERT_EQ(m_db.exec("PRAGMA foreign_keys=ON;"
                        "create table parent (id INTEGER PRIMARY KEY);"
                        "create table child (pid REFERENCES parent(id) DEFERRABLE INITIALLY "
                        "DEFERRED);"),
              0);
    ASSERT_TRUE(m_db.begin());
    ASSERT_EQ(m_db.exec("insert into child values(1);"), 0) << "checked only at COMMIT";
    // The failed commit leaves the depth at 1, so the caller can still roll back, and the rollback
    // then discards the orphan row.
    EXPECT_FALSE(m_db.commit());
    EXPECT_EQ(m_db.transactionDepth(), 1);
    EXPECT_EQ(m_db.lastError(), "FOREIGN KEY constraint failed");
    EXPECT_TRUE(m_db.rollback());
    EXPECT_EQ(m_db.transactionDepth(), 0);
    Sqlite3Cursor row;
    ASSERT_TRUE(m_db.query("select count(*) as n from child", row));
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.getInt("n"), 0);
}

TEST_F(Sqlite3DBTest, InsertFromJsonBuildsOneBoundRowInsert) {
    openWithTable();
    ASSERT_EQ(m_db.exec("create table task (created, data, note, port, ratio, uid);"), 0);
    // Mixed-case names with one value of each kind: text containing a quote, int32, an int64 above
    // 32 bits, a double as raw bytes, a two-byte blob, and a default-built value that is stored as
    // NULL.
    const SqlColumnMap columns = {
        {SqlName("uid"), SqlColumnValue("a'b")},
        {SqlName("port"), SqlColumnValue(int32_t{20168})},
        {SqlName("Created"), SqlColumnValue(int64_t{1} << 33)},
        {SqlName("ratio"), SqlColumnValue(SqlColumnValue::kDouble, doubleBytes(1.5))},
        {SqlName("data"), SqlColumnValue(SqlColumnValue::kBlob, std::string("\0\1", 2))},
        {SqlName("note"), SqlColumnValue()},
    };
    Sqlite3Command command;
    // Writes the given verb, the bracketed table and column names, and one ? per column into
    // command, and adds the values as parameters in the same column order.
    Sqlite3DB::insertFromJson(columns, command, "task", "REPLACE INTO");
    // Byte order of the names puts "Created" first; names are written in lower case.
    EXPECT_EQ(command.sql(),
              "REPLACE INTO [task]([created],[data],[note],[port],[ratio],[uid]) "
              "VALUES(?,?,?,?,?,?)");
    EXPECT_EQ(command.paramCount(), 6u);
    ASSERT_TRUE(m_db.execute(command)) << m_db.lastError();

    Sqlite3Cursor row;
    ASSERT_TRUE(
        m_db.query("select created, typeof(data) as d, length(data) as dl, typeof(note) "
                   "as n, port, ratio, uid from task",
                   row));
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.getInt64("created"), int64_t{1} << 33);
    EXPECT_EQ(row.getText("d"), "blob");
    EXPECT_EQ(row.getInt("dl"), 2);
    EXPECT_EQ(row.getText("n"), "null");
    EXPECT_EQ(row.getInt("port"), 20168);
    EXPECT_EQ(row.getText("ratio"), "1.5");
    EXPECT_EQ(row.getText("uid"), "a'b") << "values travel as parameters, never as SQL text";

    // With only port and uid, the column list again follows the byte order of the names.
    Sqlite3Command small;
    Sqlite3DB::insertFromJson(
        {{SqlName("uid"), SqlColumnValue("u")}, {SqlName("port"), SqlColumnValue(int32_t{1})}},
        small, "task", "REPLACE INTO");
    EXPECT_EQ(small.sql(), "REPLACE INTO [task]([port],[uid]) VALUES(?,?)");
}

// The main file only holds data written through the log after a checkpoint.
// A second connection stays open so that no closing connection checkpoints
// by itself as the last one.
// Statements are kept and used again; these are the ways a kept statement
// could hand out stale bindings, rows of another cursor, or outlive its
// connection.
TEST_F(Sqlite3DBTest, KeptStatementsStartFreshAndServeCursorsAtOnce) {
    openWithTable();
    ASSERT_EQ(m_db.exec("insert into t values(1, 'one'); insert into t values(2, 'two');"), 0);
    // Builds a new command with the same SQL on every call, so query may hand back a kept
    // statement. With no key bound, the parameter must be NULL, and k = NULL matches nothing,
    // which gives "(none)".
    const auto valueOf = [this](std::optional<int64_t> key) {
        Sqlite3Command command("select v from t where k = ?");
        if (key) {
            command.addInt64(*key);
        }
        Sqlite3Cursor row;
        EXPECT_TRUE(m_db.query(command, row));
        return row.next() ? row.getText("v") : std::string("(none)");
    };
    EXPECT_EQ(valueOf(1), "one");
    EXPECT_EQ(valueOf(2), "two");
    // No binding this time: the last one must not linger.
    EXPECT_EQ(valueOf(std::nullopt), "(none)");

    // The same SQL twice at once: each cursor steps its own statement.
    Sqlite3Cursor outer;
    // outer keeps stepping while inner runs the same SQL to its end; if the two shared one
    // statement, the inner run would reset the outer one and the pairs would differ from the 2 by
    // 2 product checked below.
    ASSERT_TRUE(m_db.query(Sqlite3Command("select k from t order by k"), outer));
    std::vector<std::string> pairs;
    while (outer.next()) {
        Sqlite3Cursor inner;
        ASSERT_TRUE(m_db.query(Sqlite3Command("select k from t order by k"), inner));
        while (inner.next()) {
            pairs.push_back(outer.getText("k") + inner.getText("k"));
        }
    }
    EXPECT_EQ(pairs, (std::vector<std::string>{"11", "12", "21", "22"}));

    // A kept statement follows a change of the schema.
    ASSERT_EQ(m_db.exec("drop table t; create table t (k INTEGER PRIMARY KEY, w, v);"
                        "insert into t values(1, 'w', 'new');"),
              0);
    EXPECT_EQ(valueOf(1), "new");
}

TEST_F(Sqlite3DBTest, ACursorMayOutliveItsConnection) {
    openWithTable();
    ASSERT_EQ(m_db.exec("insert into t values(1, 'one');"), 0);
    Sqlite3Cursor row;
    // row still holds its statement when close runs; afterwards the wrapper reports itself closed
    // and refuses further queries.
    ASSERT_TRUE(m_db.query(Sqlite3Command("select v from t"), row));
    m_db.close();
    EXPECT_FALSE(m_db.isOpen());
    // The statement is finalized when the cursor lets it go, after the close.
    Sqlite3Cursor other;
    EXPECT_FALSE(m_db.query(Sqlite3Command("select v from t"), other));
}

TEST_F(Sqlite3DBTest, CloseCheckpointsButTheDestructorDoesNot) {
    // Runs the same scenario twice: once ending in close() followed by destruction, and once in
    // destruction alone.
    for (const bool explicitClose : {true, false}) {
        SCOPED_TRACE(explicitClose ? "close" : "destructor");
        const std::string path = m_dir.file(explicitClose ? "close.db" : "destructor.db");
        auto db = std::make_unique<Sqlite3DB>();
        ASSERT_TRUE(db->open(path, "", Sqlite3DB::kOpenCreate));
        ASSERT_EQ(db->exec("PRAGMA journal_mode=WAL; create table b (x);"), 0);
        RawDb keepOpen(path);
        ASSERT_EQ(keepOpen.text("select count(*) from b"), "0");  // joins the log
        // The 200 KiB blob goes into the write-ahead log, so the main file size taken before
        // closing does not yet include it.
        const std::string payload(200 * 1024, 'p');
        Sqlite3Command insert("insert into b values(?)");
        insert.addBlob(payload.data(), payload.size());
        ASSERT_TRUE(db->execute(insert));
        const auto before = fs::file_size(path);
        if (explicitClose) {
            db->close();
        }
        db.reset();
        const auto after = fs::file_size(path);
        if (explicitClose) {
            // Only a checkpoint copies the blob's pages into the main file. close therefore has to
            // grow the file by at least the payload, while the destructor leaves it at exactly its
            // earlier size.
            EXPECT_GE(after, before + payload.size());
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

// A process that dies while a database is made leaves no half of it where
// the next open would take it as it is: that open makes it whole. The child
// is killed while its script runs a query that never ends, after the first
// statement made a table.
TEST_F(Sqlite3DBTest, ADatabaseIsMadeWholeOrNotAtAll) {
    // The recursive query never ends, so the child stops after making first and before reaching
    // last.
    const char* const script =
        "create table first (x);"
        "with recursive n(i) as (select 1 union all select i + 1 from n) select i from n;"
        "create table last (x);";
    // The child builds the database itself; _exit is reached only if the script ends, and it skips
    // destructors, so the child runs none of the fixture's cleanup.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Sqlite3DB db;
        std::string error;
        db.openOrCreate(m_path, script, error);
        ::_exit(0);
    }
    // Wherever the child makes it, the first table is there once it runs the query.
    const auto firstTableMade = [this] {
        // Every file in the directory is tried except the journal, WAL and shared-memory files
        // that sit beside a database, since those are not databases themselves.
        for (const auto& entry : fs::directory_iterator(m_dir.path())) {
            const std::string name = entry.path().filename().string();
            const bool besideADatabase =
                name.ends_with("-journal") || name.ends_with("-wal") || name.ends_with("-shm");
            if (!besideADatabase &&
                RawDb(entry.path().string())
                        .text("select count(*) from sqlite_master where name='first'") == "1") {
                return true;
            }
        }
        return false;
    };
    // The 60 s deadline bounds the wait, and the child is killed either way.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!firstTableMade() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    // waitpid reaps the child, and WIFSIGNALED then tells a kill apart from a normal exit.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the script ran to an end it never has";

    std::string error;
    ASSERT_EQ(m_db.openOrCreate(m_path, "create table first (x); create table last (x);", error),
              Sqlite3DB::OpenResult::Opened)
        << error;
    Sqlite3Cursor row;
    // queryFirstRow returns 1 when a row was read; a count of 2 shows that openOrCreate did not
    // take the child's half-made file as it was.
    ASSERT_EQ(m_db.queryFirstRow(Sqlite3Command("select count(*) as n from sqlite_master where "
                                                "name in ('first', 'last')"),
                                 row),
              1);
    EXPECT_EQ(row.getInt("n"), 2) << "both tables, not the half left by the child";
}

}  // namespace
