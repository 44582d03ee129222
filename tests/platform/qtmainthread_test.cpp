/*
 * Checks that writeScaledImage on a thread other than the main one works only after the main
 * thread has claimed Qt, or when a QCoreApplication exists. Each case runs in an EXPECT_EXIT
 * child, because the main thread is chosen once per process. The helpers return "" on success or a
 * failure text, and exitWith turns that text into the exit code.
 */
#include "platform/qtmainthread.h"

#include "platform/scaledimage.h"
#include "tests/support/tempdir.h"
#include "tests/support/testimages.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Scales `source` into `target` on a thread of its own; `error` tells why not.
bool scaleOnAThread(const std::string& source, const std::string& target, std::string& error) {
    bool scaled = false;
    // The thread is joined at once, so the captured references stay valid.
    std::thread([&] {
        scaled = platform::writeScaledImage(source, target, 256, 256, &error);
    }).join();
    return scaled;
}

// Ends a process of its own with what went wrong in it, if anything.
[[noreturn]] void exitWith(const std::string& failure) {
    std::fputs((failure + "\n").c_str(), stderr);
    std::exit(failure.empty() ? 0 : 1);
}

std::string scaleBeforeAndAfterTheMainThreadClaims() {
    TempDir dir;
    const std::string source = dir.file("picture.png");
    const std::string target = dir.file("thumb.png");
    if (!writeTestImage(source, 64, 48)) {
        return "no test image";
    }
    bool claimedElsewhere = true;
    // A claim made from another thread must return false and leave Qt unclaimed.
    std::thread([&] { claimedElsewhere = platform::claimQtMainThread(); }).join();
    if (claimedElsewhere) {
        return "another thread claimed Qt";
    }
    std::string error;
    // A refused scale must also leave no target file behind.
    if (scaleOnAThread(source, target, error) || fs::exists(target)) {
        return "another thread scaled before the main thread claimed Qt";
    }
    if (error != "Qt's main thread is not claimed: claim it on the main thread first") {
        return "refused with: " + error;
    }
    // Once the main thread claims Qt, scaling on other threads must work.
    if (!platform::claimQtMainThread()) {
        return "the main thread did not claim Qt";
    }
    if (!scaleOnAThread(source, target, error)) {
        return "refused once the main thread claimed Qt: " + error;
    }
    return "";
}

std::string scaleBesideAnApplication() {
    int argc = 1;
    char name[] = "qtmainthread_test";
    char* argv[] = {name, nullptr};
    // The application lives until the function returns, so it covers the scale below.
    const QCoreApplication application(argc, argv);
    TempDir dir;
    const std::string source = dir.file("picture.jpg");
    std::string error;
    if (!writeTestImage(source, 64, 48) || !scaleOnAThread(source, dir.file("thumb.jpg"), error)) {
        return "not scaled: " + error;
    }
    return "";
}

// Each in a process of its own: Qt's main thread is chosen once a process.
TEST(QtMainThread, WithoutAnApplicationOtherThreadsScaleOnlyOnceTheMainThreadClaimedIt) {
    // The "threadsafe" style runs the test again in a fresh process, as a forked child would copy
    // this one's threads badly.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWith(scaleBeforeAndAfterTheMainThreadClaims()), testing::ExitedWithCode(0), "");
}

TEST(QtMainThread, BesideAnApplicationAnyThreadScales) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWith(scaleBesideAnApplication()), testing::ExitedWithCode(0), "");
}

}  // namespace
