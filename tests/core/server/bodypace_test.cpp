#include "core/server/bodypace.h"

#include "core/records/serverinfo.h"
#include "core/records/transferfile.h"
#include "core/records/transfertask.h"
#include "core/server/peerlimits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

// The pace a large body keeps to, and whether the peer server's limits let
// the offers of slow links through while a body that dribbles is cut off.
namespace {

using namespace std::chrono_literals;
using Clock = BodyPace::Clock;

const Clock::time_point kStart = Clock::time_point() + 1h;

TEST(BodyPaceTest, ABodyFallsBehindOnceItsBytesNoLongerCoverTheTimeSinceItsGrace) {
    const BodyPace pace{kStart, 3s, 1000};
    struct Case {
        size_t received;
        Clock::duration behindAfter;
    };
    // Each byte covers a millisecond after the grace.
    const Case cases[] = {
        {0, 3s}, {1, 3001ms}, {2999, 5999ms}, {60'000, 63s}, {60'500, 63500ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received);
        EXPECT_EQ(pace.behindAt(c.received), kStart + c.behindAfter);
    }
    EXPECT_EQ(BodyPace{}.behindAt(0), Clock::time_point::max()) << "no pace, never behind";
}

// The largest offer a well-behaved sender makes: as many files as an offer
// may hold, each with a name of as many bytes as a name may have, from a
// device whose record is at its limits.
std::string offerAtTheBounds() {
    TransferTask task;
    task.uid = std::string(36, 't');
    task.port = 20168;
    task.pwd = std::string(ServerInfo::kMaxPwdBytes, 'p');
    task.remote_uid = std::string(ServerInfo::kMaxUidBytes, 'u');
    task.remote_name = std::string(ServerInfo::kMaxNameBytes, 'n');
    task.remote_type = std::string(ServerInfo::kMaxTypeBytes, 'y');
    task.local_uid = std::string(36, 'l');
    task.created = 1'900'000'000;
    std::vector<TransferFile> files;
    files.reserve(peerlimits::kMaxOfferFiles);
    for (size_t i = 0; i < peerlimits::kMaxOfferFiles; ++i) {
        const std::string number = std::to_string(i);
        files.emplace_back(
            task.uid, "", "", "",
            std::string(peerlimits::kMaxFileNameBytes - number.size(), 'f') + number,
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
            int64_t{1} << 40);
    }
    return task.toJson(files).toJsonString();
}

// What a link of `bitsPerSecond` carries of a request: TCP/IP headers and
// TLS records take about 5 %.
size_t bodyBytesPerSecond(double bitsPerSecond) {
    return static_cast<size_t>(bitsPerSecond / 8 * 0.95);
}

// When a body of `bytes` is cut off by the server's default limits (its
// pace, its deadline) if nothing of it arrives for `stall` and then it comes
// steadily at `bytesPerSecond`; none when it arrives whole.
std::optional<Clock::duration> cutAfter(size_t bytes, size_t bytesPerSecond,
                                        Clock::duration stall = 0s) {
    using namespace peerlimits;
    const BodyPace pace{kStart, kLargeBodyGrace, kMinLargeBodyBytesPerSecond};
    for (Clock::duration passed = 0ms;; passed += 10ms) {
        const double flowing = std::chrono::duration<double>(std::max(passed - stall, 0ns)).count();
        const size_t received =
            std::min(bytes, static_cast<size_t>(static_cast<double>(bytesPerSecond) * flowing));
        if (pace.behindAt(received) < kStart + passed || passed > kBodyDeadline) {
            return passed;
        }
        if (received == bytes) {
            return std::nullopt;
        }
    }
}

TEST(BodyPaceTest, TheLargestOfferComesThroughASlowLinkWithRoomToSpare) {
    const std::string offer = offerAtTheBounds();
    struct Case {
        const char* what;
        size_t bytes;
        double bitsPerSecond;
        // A new connection over such a link loses its first seconds or so to
        // TCP's slow start and the packets it drops meanwhile.
        Clock::duration stall;
    };
    const Case cases[] = {
        {"over a weak Wi-Fi", offer.size(), 2e6, 0s},
        {"over a weak Wi-Fi, after a slow start", offer.size(), 2e6, 2500ms},
        {"over a link of less than two thirds of that", offer.size(), 1.25e6, 2500ms},
        {"the largest body there may be, over a weak Wi-Fi", peerlimits::kMaxBodyBytes, 2e6,
         2500ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.bytes) + " bytes");
        const std::optional<Clock::duration> cut =
            cutAfter(c.bytes, bodyBytesPerSecond(c.bitsPerSecond), c.stall);
        EXPECT_FALSE(cut) << "cut off after " << std::chrono::duration<double>(*cut).count()
                          << " s";
    }
    // Such an offer, arriving at the slowest pace taken, gives the place up
    // before a body from elsewhere has waited for it in vain.
    EXPECT_LT(peerlimits::kLargeBodyGrace +
                  std::chrono::seconds(offer.size() / peerlimits::kMinLargeBodyBytesPerSecond),
              peerlimits::kLargeBodyWait);
}

TEST(BodyPaceTest, ABodyThatDribblesIsCutOffSoonAfterItsFirstSeconds) {
    using peerlimits::kLargeBodyGrace;
    struct Case {
        const char* what;
        size_t bytesPerSecond;
        Clock::duration cutBy;
    };
    const Case cases[] = {
        {"a byte every few seconds", 1, kLargeBodyGrace + 1s},
        {"a few kilobytes a second", 4000, kLargeBodyGrace + 1s},
        // What it gained in its first seconds lasts it as long again.
        {"half the pace", peerlimits::kMinLargeBodyBytesPerSecond / 2, 2 * kLargeBodyGrace + 1s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Clock::duration> cut =
            cutAfter(peerlimits::kMaxBodyBytes, c.bytesPerSecond);
        ASSERT_TRUE(cut);
        EXPECT_LE(*cut, c.cutBy);
    }
}

}  // namespace
