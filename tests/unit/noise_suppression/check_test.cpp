/*
 * Tests the self-check of the high level: its test signal, its pass limits and the figures it
 * reports. A ScriptedClock stands in for time, so the cost of a frame is whatever the test sets,
 * and an action can strike at one chosen clock read. That ties the tests to how often and in what
 * order checkHigh() reads the clock: a change there moves the read indexes used below.
 */
#include "noise_suppression/core/check_signal.h"
#include "noise_suppression/core/engine.h"
#include "noise_suppression/testing/synthetic_weights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace kavru::ns {
namespace {

const std::vector<uint8_t>& weights() {
    static const std::vector<uint8_t> blob = testing::seededWeights(16);
    return blob;
}

// Reads take `msPerRead`; the read with index `at` (0-based) first runs
// `action`. The check reads twice per burst frame, once to start the paced
// run and once after each paced frame.
class ScriptedClock final : public NsClock {
public:
    // The action runs before this read's value is formed, so time it adds with addMs() already
    // shows in the value returned. It fires at most once, and an `at` of -1 matches no read.
    double nowMs() override {
        if (reads_++ == at) {
            action();
        }
        now_ += msPerRead;
        return now_;
    }
    // Waiting jumps to the deadline without spending real time, and max() keeps the clock from
    // going back when the deadline has passed.
    void spinUntil(double ms) override { now_ = std::max(now_, ms); }
    void sleepUntil(double ms) override { now_ = std::max(now_, ms); }
    void addMs(double ms) { now_ += ms; }

    double msPerRead = 0;
    long at = -1;
    std::function<void()> action;

private:
    double now_ = 500.0;
    long reads_ = 0;
};

// The 1000 burst frames use reads 0 to 1999, so the paced run starts at read 2000 and paced frame
// 5 ends at read 2006. Counting begins with the clock's construction, so this holds only while
// prepareHigh() reads no time.
constexpr long kPacedStartRead = 2000;
constexpr long firstPacedRead(int frame) {
    return kPacedStartRead + 1 + frame;
}

TEST(HighSelfCheck, TwoChecksSeeTheSameSignal) {
    HighCheckSignal a, b;
    float x[480], y[480];
    for (int k = 0; k < 50; ++k) {
        a.next(x);
        b.next(y);
        ASSERT_EQ(std::vector<float>(x, x + 480), std::vector<float>(y, y + 480)) << k;
    }
    // The first sample: phase 2 pi 140 / 48000, envelope 0.6, the first
    // noise draw of the seed.
    HighCheckSignal c;
    c.next(x);
    const double phase = 2 * M_PI * 140.0 / 48000.0;
    double tone = 0;
    for (int k = 1; k <= 20; ++k) {
        tone += std::sin(k * phase) / k;
    }
    const uint32_t state = 0x2545F491u * 1664525u + 1013904223u;
    // The top 24 bits are scaled to the range from -1 up to, but not including, 1.
    const double noise = static_cast<double>(state >> 8) * 0x1p-23 - 1.0;
    EXPECT_FLOAT_EQ(x[0], static_cast<float>(0.12 * 0.6 * tone + 0.03 * noise));
}

struct VerdictCase {
    const char* what;
    double msPerRead;
    long at;
    std::function<void(Engine&, ScriptedClock&)> action;
    bool passed;
    int pacedLate;
};

TEST(HighSelfCheck, Verdicts) {
    // Both limits are inclusive: a burst mean of 2.5 ms and a lateness of 10 ms still pass. A
    // single late frame among 400 fails the check. The slow fault makes five paced frames late,
    // yet does no harm when it strikes in the burst.
    const VerdictCase cases[] = {
        {"burst mean 2.5 ms", 2.5, -1, nullptr, true, 0},
        {"burst mean 2.51 ms", 2.51, -1, nullptr, false, 0},
        {"a paced frame 10.1 ms late", 0, firstPacedRead(5), [](Engine&, ScriptedClock& c) { c.addMs(10.1); }, false,
         1},
        {"a paced frame 10 ms late", 0, firstPacedRead(5), [](Engine&, ScriptedClock& c) { c.addMs(10.0); }, true, 0},
        {"a slow frame in the paced run", 0, kPacedStartRead,
         [](Engine& e, ScriptedClock&) { e.injectGuardTrip(kSlowFrame); }, false, 5},
        {"a slow frame in the burst", 0, 0, [](Engine& e, ScriptedClock&) { e.injectGuardTrip(kSlowFrame); }, true, 0},
        {"bad samples", 0, 0, [](Engine& e, ScriptedClock&) { e.injectGuardTrip(kBadSample); }, true, 0},
        {"failed frames", 0, kPacedStartRead, [](Engine& e, ScriptedClock&) { e.injectGuardTrip(kFailedFrame); }, true,
         0},
    };
    for (const VerdictCase& c : cases) {
        // A new clock and engine per case restart the read count and keep an armed fault from
        // reaching the next case.
        ScriptedClock clock;
        Engine engine(clock);
        ASSERT_EQ(engine.prepareHigh(weights().data(), weights().size()), 0);
        clock.msPerRead = c.msPerRead;
        clock.at = c.at;
        clock.action = [&] {
            if (c.action) {
                c.action(engine, clock);
            }
        };
        KavruHighCheck result{};
        ASSERT_EQ(engine.checkHigh(&result), 0) << c.what;
        EXPECT_EQ(result.passed, c.passed ? 1 : 0) << c.what;
        EXPECT_EQ(result.paced_late, c.pacedLate) << c.what;
        EXPECT_EQ(result.burst_frames, 1000);
        EXPECT_EQ(result.paced_frames, 400);
        EXPECT_EQ(result.silent_frames, 0);
        EXPECT_EQ(result.non_finite_frames, 0) << c.what;
        char build[80];
        ASSERT_EQ(engine.engineBuild(build, sizeof build), 0);
        EXPECT_STREQ(result.build, build);
    }
}

// However fast it is, a model whose output is not finite does not pass;
// a bad sample written by an armed fault (above) does not count.
TEST(HighSelfCheck, AModelWhoseOutputIsNotFiniteFails) {
    // Finite weights so large that every product overflows.
    const std::vector<uint8_t> broken = testing::buildWeightsFile(32, [](int, uint32_t) { return 3e38f; });
    ScriptedClock clock;
    Engine engine(clock);
    ASSERT_EQ(engine.prepareHigh(broken.data(), broken.size()), 0);
    KavruHighCheck result{};
    ASSERT_EQ(engine.checkHigh(&result), 0);
    EXPECT_EQ(result.paced_late, 0);
    // All 1000 burst and 400 paced frames count; with none late, the output alone causes the
    // failure.
    EXPECT_EQ(result.non_finite_frames, 1400);
    EXPECT_EQ(result.passed, 0);
}

TEST(HighSelfCheck, FiguresAndRefusals) {
    ScriptedClock clock;
    Engine engine(clock);
    KavruHighCheck result{};
    EXPECT_EQ(engine.checkHigh(&result), -1);
    ASSERT_EQ(engine.prepareHigh(weights().data(), weights().size()), 0);
    EXPECT_EQ(engine.checkHigh(nullptr), -1);
    clock.msPerRead = 1.0;
    ASSERT_EQ(engine.checkHigh(&result), 0);
    // A burst frame lies between two reads, so 1 ms per read makes its cost exactly 1 ms.
    EXPECT_DOUBLE_EQ(result.burst_mean_ms, 1.0);
    EXPECT_DOUBLE_EQ(result.paced_worst_ms, 1.0);
    EXPECT_EQ(result.passed, 1);
    EXPECT_EQ(std::string(result.build).rfind("high-r1-", 0), 0u);
}

}  // namespace
}  // namespace kavru::ns
