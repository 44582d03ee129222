/*
 * Checks platform::InstanceLock, which lets one holder at a time claim a folder. acquire returns
 * Acquired, HeldElsewhere or Failed, and lastErr only explains a failure. The tests cover two
 * locks in one process, a holder process killed while holding, a program spawned by the holder,
 * and a folder that does not exist.
 */
#include "platform/instancelock.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>

// posix_spawnp below passes the test's own environment to the child.
extern char** environ;

namespace {

using platform::InstanceLock;
using Result = InstanceLock::Result;

TEST(InstanceLock, OneHolderPerFolderUntilReleased) {
    TempDir one;
    TempDir other;
    InstanceLock first;
    InstanceLock second;
    ASSERT_EQ(first.acquire(one.str()), Result::Acquired) << first.lastErr();
    EXPECT_TRUE(first.isHeld());

    // Two lock objects in the same process exclude each other. HeldElsewhere is not an error, so
    // lastErr stays empty.
    EXPECT_EQ(second.acquire(one.str()), Result::HeldElsewhere);
    EXPECT_FALSE(second.isHeld());
    EXPECT_TRUE(second.lastErr().empty());

    InstanceLock elsewhere;
    // A lock on another folder does not depend on the first.
    EXPECT_EQ(elsewhere.acquire(other.str()), Result::Acquired) << elsewhere.lastErr();

    first.release();
    EXPECT_FALSE(first.isHeld());
    EXPECT_EQ(second.acquire(one.str()), Result::Acquired) << second.lastErr();
}

// A crashed device leaves its lock file behind, with whatever it held: the
// next start takes the lock all the same.
TEST(InstanceLock, AHolderThatDiesLeavesNothingThatBlocks) {
    TempDir dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        InstanceLock lock;
        const char held = lock.acquire(dir.str()) == Result::Acquired ? 'y' : 'n';
        // Overwriting the lock file's content shows that the next acquire does not rely on what
        // the file says.
        writeTextFile(dir.file(InstanceLock::kFileName), "12345 stale");
        (void)!::write(ready[1], &held, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char held = 0;
    // The parent blocks until the child reports, so its acquire below happens only while the child
    // holds the lock.
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(held, 'y');

    InstanceLock lock;
    EXPECT_EQ(lock.acquire(dir.str()), Result::HeldElsewhere);
    ::kill(holder, SIGKILL);
    int status = 0;
    // The child is reaped before retrying, so it is surely gone when acquire runs again.
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);

    EXPECT_EQ(lock.acquire(dir.str()), Result::Acquired) << lock.lastErr();
}

// Programs the device starts (a file opened in its application, a browser)
// may outlive it; they must not keep its folder locked.
TEST(InstanceLock, ProgramsStartedByTheHolderDoNotKeepTheLock) {
    TempDir dir;
    InstanceLock holder;
    ASSERT_EQ(holder.acquire(dir.str()), Result::Acquired) << holder.lastErr();

    pid_t child = 0;
    char sleep[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {sleep, seconds, nullptr};
    // The child is spawned while the lock is held, so it inherits whatever the holder keeps open
    // across exec.
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    holder.release();

    InstanceLock next;
    // acquire runs before the child is killed, so the lock must be free while the child still
    // lives.
    const Result result = next.acquire(dir.str());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(result, Result::Acquired) << next.lastErr();
}

TEST(InstanceLock, AFolderThatCannotHoldTheLockFailsWithTheReason) {
    TempDir dir;
    const std::string missing = dir.file("no/such/folder");
    InstanceLock lock;
    EXPECT_EQ(lock.acquire(missing), Result::Failed);
    EXPECT_FALSE(lock.isHeld());
    EXPECT_NE(lock.lastErr().find(missing), std::string::npos) << lock.lastErr();
    // A failed acquire does not make the missing folder.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
