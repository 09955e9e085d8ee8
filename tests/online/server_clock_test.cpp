// The countdown follows the server's clock: the estimate from timed exchanges over a
// transport with delay and jitter, and what two devices then show, moment by moment.

#include "online/server_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace quizdor {
namespace {

// One device: its wall clock runs `offsetMs` behind the server's (and drifts by
// `driftPpm`), and its exchanges cross a network whose one-way delays are `baseMs`
// plus up to `jitterMs`, drawn anew each way.
struct Device {
    std::int64_t offsetMs;
    double driftPpm;
    int baseMs, jitterMs;
    std::mt19937 rng;
    ServerClock clock;

    std::int64_t Local(double trueMs) const {
        return static_cast<std::int64_t>(std::floor(trueMs - offsetMs + trueMs * driftPpm * 1e-6));
    }
    int Delay() { return baseMs + std::uniform_int_distribution<int>(0, jitterMs)(rng); }
    // A sample taken at true time `t` ms (the server's clock is the true one).
    void Sample(double t) {
        const double atServer = t + Delay();
        const double back = atServer + Delay();
        clock.AddSample(Local(t), static_cast<std::int64_t>(atServer), Local(back));
    }
    // The true moment at which this device's count turns from `s` + 1 to `s`, found by
    // stepping frames of 1/60 s, as the screen does.
    double Turn(std::int64_t deadline, std::int64_t fullMs, int s, double from) const {
        int last = SecondsShown(deadline - clock.ServerNow(Local(from)), fullMs);
        for (double t = from; t < deadline + 2000; t += 1000.0 / 60) {
            int shown = SecondsShown(deadline - clock.ServerNow(Local(t)), fullMs);
            if (shown != last && shown == s) return t;
            last = shown;
        }
        return -1;
    }
};

TEST(ServerClock, KeepsTheFastestExchangeUnderDelayAndJitter) {
    struct Case {
        const char* what;
        int baseMs, jitterMs;
        std::int64_t offsetMs;
    };
    const std::vector<Case> cases = {{"loopback", 0, 2, 0},
                                     {"wi-fi", 15, 40, 3'600'000},
                                     {"mobile", 60, 250, -120'000},
                                     {"satellite", 300, 400, 42}};
    for (const auto& c : cases) {
        Device d{c.offsetMs, 0, c.baseMs, c.jitterMs, std::mt19937(7), ServerClock()};
        for (int i = 0; i < 12; ++i) d.Sample(1'000'000 + i * 300.0);
        // The error is bounded by the kept sample's half round trip, which with a dozen
        // samples lies close to the network's one-way base.
        const auto error = std::llabs(d.clock.OffsetMs() - c.offsetMs);
        EXPECT_LE(error, d.clock.UncertaintyMs() + 1) << c.what;
        EXPECT_LE(d.clock.UncertaintyMs(), c.baseMs + c.jitterMs / 3 + 2) << c.what;
    }
}

TEST(ServerClock, ASlowSampleNeverReplacesAFastOneAndOldOnesAgeOut) {
    ServerClock clock(60000);
    clock.AddSample(1000, 5010, 1020);  // round trip 20: offset 4000
    clock.AddSample(2000, 9000, 2400);  // 400 ms round trip, wildly off: ignored
    EXPECT_EQ(clock.OffsetMs(), 4000);
    EXPECT_EQ(clock.UncertaintyMs(), 10);
    clock.AddSample(3000, 3000, 2000);  // answered before it left: not a sample
    EXPECT_EQ(clock.OffsetMs(), 4000);
    // A minute on the fast sample is out of the window: the best of the newer counts,
    // so a clock that drifted is followed.
    clock.AddSample(70000, 74530, 70060);
    clock.AddSample(71000, 75550, 71100);
    EXPECT_EQ(clock.OffsetMs(), 4500);
    EXPECT_EQ(clock.UncertaintyMs(), 30);
}

TEST(ServerClock, SecondsShownTurnOnTheDeadlinesWholeSeconds) {
    struct Case {
        std::int64_t leftMs, fullMs;
        int shown;
    };
    const std::vector<Case> cases = {
        {30000, 30000, 30},
        {29999, 30000, 30},
        {29000, 30000, 29},
        {1, 30000, 1},
        {0, 30000, 0},
        {-5000, 30000, 0},
        {20500, 20000, 20},  // never above full
        {3'600'000, 3'600'000, 3600},
        {1000, 1000, 1},
        {999, 1000, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecondsShown(c.leftMs, c.fullMs), c.shown) << c.leftMs << " of " << c.fullMs;
}

// Two devices with clocks far apart and drifting, on networks of their own, count one
// question of each length down: every change of the shown second lies within 0.25 s of the
// server's own moment, and the two devices change within 50 ms of each other.
TEST(ServerClock, TwoDevicesCountTogetherWithTheServer) {
    for (std::int64_t fullMs : {1000LL, 20000LL, 30000LL, 3'600'000LL}) {
        Device a{-7'000, 40, 8, 30, std::mt19937(1), ServerClock()};
        Device b{2'500'000, -25, 25, 60, std::mt19937(2), ServerClock()};
        const double opened = 5'000'000;
        for (int i = 0; i < 6; ++i) {
            a.Sample(opened - 3000 + i * 200.0);
            b.Sample(opened - 3000 + i * 200.0);
        }
        const auto deadline = static_cast<std::int64_t>(opened) + fullMs;
        // The first second and the last ten (all of them for the short questions), in
        // the order they come.
        std::vector<int> seconds;
        const int full = static_cast<int>(fullMs / 1000);
        if (full > 10) seconds.push_back(full - 1);
        for (int s = std::min(full - 1, 9); s >= 0; --s) seconds.push_back(s);
        double worstServer = 0, worstPair = 0;
        for (int s : seconds) {
            const double from = deadline - (s + 1) * 1000.0 - 400;
            // The screen samples every 10 s, so the last minute's samples are at hand;
            // over an hour-long question the clocks drift apart by a fair part of that.
            for (int k = 6; k >= 1; --k) {
                a.Sample(from - k * 10000.0);
                b.Sample(from - k * 10000.0);
            }
            const double ta = a.Turn(deadline, fullMs, s, from);
            const double tb = b.Turn(deadline, fullMs, s, from);
            ASSERT_GE(ta, 0) << "device a never showed " << s;
            ASSERT_GE(tb, 0) << "device b never showed " << s;
            const double exact = deadline - s * 1000.0;
            worstServer = std::max({worstServer, std::abs(ta - exact), std::abs(tb - exact)});
            worstPair = std::max(worstPair, std::abs(ta - tb));
        }
        EXPECT_LE(worstServer, 250) << fullMs << " ms question";
        EXPECT_LE(worstPair, 50) << fullMs << " ms question";
    }
}

}  // namespace
}  // namespace quizdor
