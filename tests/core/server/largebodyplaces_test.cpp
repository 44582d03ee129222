#include "core/server/largebodyplaces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

// The one place for large bodies, taken in turns by address.
namespace {

using namespace std::chrono_literals;
using Clock = LargeBodyPlaces::Clock;

// Far enough that no wait in these tests ends by its limit.
constexpr auto kLong = 120s;

// A take() of `address` on a thread of its own.
std::future<bool> takeLater(LargeBodyPlaces& places, const std::string& address) {
    return std::async(std::launch::async, [&places, address] {
        return places.take(address, Clock::now() + kLong, nullptr);
    });
}

// Waits until `count` takes wait for a place; false when they never did.
bool waitingFor(const LargeBodyPlaces& places, size_t count) {
    const auto giveUp = Clock::now() + 60s;
    while (places.waiting() != count && Clock::now() < giveUp) {
        std::this_thread::sleep_for(5ms);
    }
    return places.waiting() == count;
}

TEST(LargeBodyPlacesTest, AnAddressHoldsOrWaitsForOnePlaceAtATime) {
    LargeBodyPlaces places(1);
    ASSERT_TRUE(places.take("A", Clock::now() + kLong, nullptr));
    // Refused at once, without waiting for the place it holds.
    EXPECT_FALSE(places.take("A", Clock::now() + kLong, nullptr));
    std::future<bool> b = takeLater(places, "B");
    ASSERT_TRUE(waitingFor(places, 1));
    EXPECT_FALSE(places.take("B", Clock::now() + kLong, nullptr));
    places.release("A");
    EXPECT_TRUE(b.get());
    places.release("B");
}

TEST(LargeBodyPlacesTest, TheAddressThatHeldThePlaceLastComesAfterTheOthers) {
    LargeBodyPlaces places(1);
    ASSERT_TRUE(places.take("A", Clock::now() + kLong, nullptr));
    std::future<bool> b = takeLater(places, "B");
    ASSERT_TRUE(waitingFor(places, 1));
    // Given back and asked for again at once: B's turn came first.
    places.release("A");
    EXPECT_FALSE(places.take("A", Clock::now(), nullptr));
    ASSERT_TRUE(b.get());

    // A held it lately, C never: C goes first although A came first.
    std::future<bool> a = takeLater(places, "A");
    ASSERT_TRUE(waitingFor(places, 1));
    std::future<bool> c = takeLater(places, "C");
    ASSERT_TRUE(waitingFor(places, 2));
    places.release("B");
    EXPECT_TRUE(c.get());
    EXPECT_EQ(places.waiting(), 1u);
    places.release("C");
    EXPECT_TRUE(a.get());
    places.release("A");
    EXPECT_TRUE(places.take("B", Clock::now(), nullptr)) << "a free place with nobody waiting";
}

TEST(LargeBodyPlacesTest, AWaitEndsAtItsLimitOrOnceItsConnectionIsGone) {
    LargeBodyPlaces places(1);
    ASSERT_TRUE(places.take("A", Clock::now() + kLong, nullptr));
    EXPECT_FALSE(places.take("B", Clock::now(), nullptr));
    std::atomic<bool> gone{false};
    std::future<bool> b = std::async(std::launch::async, [&] {
        return places.take("B", Clock::now() + kLong, [&gone] { return gone.load(); });
    });
    ASSERT_TRUE(waitingFor(places, 1));
    gone = true;
    EXPECT_FALSE(b.get());
    EXPECT_EQ(places.waiting(), 0u);
    // Nobody waits any more: the place goes to whoever asks.
    places.release("A");
    EXPECT_TRUE(places.take("A", Clock::now(), nullptr));
}

}  // namespace
