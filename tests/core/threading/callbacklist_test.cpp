/*
 * Tests for CallBackList, which holds callbacks keyed by owner tokens from
 * CallBackHandler::newToken and calls them in the order they were added. An entry whose token has
 * expired, or was null when added, is skipped and removed, which destroys its function. A
 * std::exception thrown by a callback is printed to stderr and the remaining entries still run.
 * Any other exception leaves the walk and reaches the caller, and the list stays usable
 * afterwards.
 */
#include "core/threading/callbacklist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Update {
    int op = 0;
    std::string text;
};

using Calls = std::vector<std::string>;
using UpdateList = CallBackList<std::function<void(Update)>>;

// The callback type takes Update by value, so each entry receives its own copy.
TEST(CallBackList, CallsLiveEntriesInOrderEachWithItsOwnCopy) {
    UpdateList list;
    auto first = CallBackHandler::newToken();
    auto second = CallBackHandler::newToken();
    Calls calls;
    list.add(first, [&](Update u) {
        calls.push_back("first " + std::to_string(u.op) + u.text);
        // These changes only affect the first entry's copy, so the second entry still sees op 2
        // and text "x" and prints "second 2x".
        u.op = 99;
        u.text = "changed";
    });
    list.add(second, [&](Update u) { calls.push_back("second " + std::to_string(u.op) + u.text); });

    // The update is const, so invokeWithArgs must give each callback a copy rather than a shared
    // reference it could change.
    const Update update{2, "x"};
    list.invokeWithArgs(update);
    EXPECT_EQ(calls, (Calls{"first 2x", "second 2x"}));
}

TEST(CallBackList, EntriesOfGoneOwnersAreSkippedAndDropped) {
    CallBackList<std::function<void()>> list;
    auto live1 = CallBackHandler::newToken();
    auto gone = CallBackHandler::newToken();
    auto live2 = CallBackHandler::newToken();
    Calls calls;
    // The captured markers show when the list lets go of an entry's function.
    auto goneMarker = std::make_shared<int>(0);
    auto emptyMarker = std::make_shared<int>(0);
    std::weak_ptr<int> goneWatch = goneMarker;
    std::weak_ptr<int> emptyWatch = emptyMarker;

    list.add(live1, [&] { calls.push_back("live1"); });
    // Each marker is owned only by the lambda that captures it, so its weak_ptr expires exactly
    // when the list destroys that entry's function.
    list.add(gone, [&, m = std::move(goneMarker)] { calls.push_back("gone"); });
    // A null token is treated like an owner that has already gone.
    list.add(nullptr, [&, m = std::move(emptyMarker)] { calls.push_back("empty token"); });
    list.add(live2, [&] { calls.push_back("live2"); });
    // The token is released after add and before invoke, so skipping is decided when the list is
    // called, not when the entry is added.
    gone.reset();

    list.invoke();
    EXPECT_EQ(calls, (Calls{"live1", "live2"}));
    // An expired marker shows that the entry was removed and its function destroyed, not just
    // skipped.
    EXPECT_TRUE(goneWatch.expired());
    EXPECT_TRUE(emptyWatch.expired());

    // A token that was live on the first call and gone on the second shows that owners are checked
    // again on every invoke.
    live1.reset();
    calls.clear();
    list.invoke();
    EXPECT_EQ(calls, Calls{"live2"});
}

TEST(CallBackList, StandardExceptionIsReportedAndTheWalkGoesOn) {
    CallBackList<std::function<void()>> list;
    auto owner = CallBackHandler::newToken();
    Calls calls;
    list.add(owner, [] { throw std::runtime_error("view gone"); });
    list.add(owner, std::function<void()>{});  // calling it throws bad_function_call
    list.add(owner, [&] { calls.push_back("after"); });

    testing::internal::CaptureStderr();
    list.invoke();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, Calls{"after"});
    // rfind at position 0 is a prefix check. Only the prefix of the second message is compared,
    // because the text of bad_function_call's what() depends on the library.
    EXPECT_EQ(err.rfind("Callback execution failed: view gone\nCallback execution failed: ", 0), 0u)
        << err;
    // Two newlines means one stderr line for each failing entry and nothing more.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
}

TEST(CallBackList, OtherExceptionEndsTheWalkAndLeavesTheListUsable) {
    CallBackList<std::function<void()>> list;
    auto owner = CallBackHandler::newToken();
    Calls calls;
    bool throwNow = true;
    list.add(owner, [&] {
        if (throwNow) {
            // An int is not a std::exception, so it is not reported and the walk ends here.
            throw 7;
        }
        calls.push_back("first");
    });
    list.add(owner, [&] { calls.push_back("second"); });

    EXPECT_THROW(list.invoke(), int);
    // "second" is also missing: the walk stopped at the first entry and never reached it.
    EXPECT_TRUE(calls.empty());

    // The lock was released on the way out, or these would wait for ever.
    throwNow = false;
    list.add(owner, [&] { calls.push_back("third"); });
    list.invoke();
    // All three entries run in order, so the throw removed nothing and the entries added before it
    // are still listed.
    EXPECT_EQ(calls, (Calls{"first", "second", "third"}));
}

}  // namespace
