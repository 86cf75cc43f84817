/*
 * Checks a noise-suppression engine that moves between unfiltered (0), medium (1) and high (2)
 * output, comparing it sample by sample with independently fed reference engines or a bare high
 * model. A `Rig` pairs one engine with a manual clock, so lateness is set by the test and not by
 * the machine. Input frames are pure functions of their index, which lets a test rebuild an
 * earlier frame to compare with delayed output. The engine keeps state from frame to frame, so a
 * reference must see the same frames in the same order. Global allocation counters and the flat
 * entry points' single engine are shared by the process.
 */
#include "noise_suppression/core/engine.h"
#include "noise_suppression/testing/synthetic_weights.h"

#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define KAVRU_ENGINE_TEST_MXCSR 1
#endif

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Counts the heap allocations made while `gCounting` is set.
namespace {
// Set just around the call under test, because the counter sees allocations from the whole
// process, including those of the test's own vectors and of gtest.
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
}  // namespace

// Replaces the global allocator for the whole test binary; the library's default `new[]` forwards
// here too, so vectors and arrays are counted alike.
void* operator new(std::size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) {
        gAllocations.fetch_add(1);
    }
    // `malloc(0)` may return null, which would look like exhausted memory and throw. Asking for
    // one byte keeps a zero-size `new` returning a usable pointer, as the language requires.
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
// Memory now comes from `malloc`, so both forms of delete have to be replaced along with `new` and
// hand it to `free`.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace kavru::ns {
namespace {

using Frame = std::vector<float>;

// Built on first use and kept until the process ends, so the tests share one set of weights and
// the returned reference stays valid.
const std::vector<uint8_t>& seeded() {
    static const std::vector<uint8_t> blob = testing::seededWeights(16);
    return blob;
}

// A voice-like test signal in 16-bit scale, frame by frame.
Frame signalFrame(int index, int size = 480, int channel = 0) {
    Frame f(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) {
        // A frame lasts 10 ms at any size, so `size * 100` is the sample rate: 480 samples mean
        // 48000 Hz, and frame 1 begins at t = 0.01 s. Time runs on from frame to frame, which
        // keeps the tones continuous.
        const double t = (static_cast<double>(index) * size + i) / (size * 100.0);
        // The noise is a hash of frame, sample and channel with no running state, so calling again
        // with the same arguments gives the same frame. `h % 2001` lies in 0 to 2000, which maps
        // to -1.0 to 1.0.
        uint32_t h = static_cast<uint32_t>(index * 7919 + i * 31 + channel * 104729) * 2654435761u;
        h ^= h >> 15;
        const double noise = static_cast<double>(h % 2001) / 1000.0 - 1.0;
        f[i] = static_cast<float>(3000.0 * std::sin(2 * M_PI * (180.0 + 40 * channel) * t) +
                                  1200.0 * std::sin(2 * M_PI * 900.0 * t) + 600.0 * noise);
    }
    return f;
}

// One loaded engine in its starting state, with or without a high model. The model is installed
// before the first frame, so the output latency does not change midway through a test.
struct Rig {
    explicit Rig(bool withHigh = false) {
        EXPECT_EQ(engine.load(), 1);
        if (withHigh) {
            EXPECT_EQ(engine.prepareHigh(seeded().data(), seeded().size()), 0);
        }
    }
    // One mono frame through the engine; returns the output.
    Frame process(Frame f) {
        // The engine works in place. `f` is a copy, so the caller's frame keeps the input for
        // later comparison.
        float* channels[1] = {f.data()};
        engine.process(channels, 1, static_cast<int>(f.size()));
        return f;
    }
    // Must stay declared before `engine`: members are built in declaration order, and the engine
    // takes a reference to the clock, which the tests go on adjusting afterwards.
    ManualNsClock clock;
    Engine engine{clock};
};

// The installed model alone, started fresh: what high makes of a frame.
struct HighAlone {
    HighAlone() { EXPECT_EQ(kavru_high_create(seeded().data(), seeded().size(), &model), 0); }
    ~HighAlone() { kavru_high_destroy(model); }
    Frame process(Frame f) {
        // The model takes samples around -1 to 1, the engine 16-bit scale. Dividing and
        // multiplying by a power of two adds no rounding error of its own at these levels, so what
        // remains of a difference comes from the processing.
        for (float& v : f) {
            v *= 1.0f / 32768.0f;
        }
        kavru_high_process(model, f.data(), f.data());
        for (float& v : f) {
            v *= 32768.0f;
        }
        return f;
    }
    KavruHigh* model = nullptr;
};

// Weight of `to` at sample j of a two-frame crossfade, with `faded` frames already done. For n =
// 480 the first sample gets 1/960, the end of the first frame 480/960 = 0.5 and the end of the
// second 960/960 = 1, so the fade lands on `to` without a step.
float mix(float from, float to, int faded, int j, int n) {
    const float w = static_cast<float>(faded * n + j + 1) / (2.0f * static_cast<float>(n));
    return from + (to - from) * w;
}

// A tolerance of 0 demands equal samples. The ASSERTs leave only this helper, so a calling test
// records the failure and runs on.
void expectFramesNear(const Frame& a, const Frame& b, float tolerance, const char* what, int frame) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_NEAR(a[i], b[i], tolerance) << what << ", frame " << frame << ", sample " << i;
    }
}

// High needs three frames before its output lines up with the input, so medium stays audible for
// frames 0 to 2 after the switch, frames 3 and 4 blend the two, and frame 5 is high alone.
TEST(Engine, MediumToHighWarmsUpThreeFramesAndCrossfadesTwo) {
    Rig rig(true);
    Rig medium(true);  // with a model installed: held back as late as high
    ASSERT_EQ(rig.engine.setLevel(1), 1);
    ASSERT_EQ(medium.engine.setLevel(1), 1);
    int k = 0;
    for (; k < 10; ++k) {
        expectFramesNear(rig.process(signalFrame(k)), medium.process(signalFrame(k)), 0.0f, "medium", k);
    }
    const uint64_t mediumBefore = rig.engine.framesFiltered(1);
    ASSERT_EQ(rig.engine.setLevel(2), 2);
    // Created at the switch and not earlier: the engine's high also starts from a clean state on
    // the first frame after the request.
    HighAlone high;
    for (int f = 0; f < 8; ++f, ++k) {
        const Frame in = signalFrame(k);
        // Both references get each frame, even where their output is not compared, because a
        // skipped frame would put their internal state out of step with the rig.
        const Frame med = medium.process(in);
        const Frame hi = high.process(in);
        const Frame out = rig.process(in);
        if (f < 3) {
            expectFramesNear(out, med, 0.0f, "warm-up", k);
        } else if (f < 5) {
            Frame expected(480);
            for (int j = 0; j < 480; ++j) {
                expected[j] = mix(med[j], hi[j], f - 3, j, 480);
            }
            // `f - 3` turns the frame count since the switch into the number of faded frames, 0
            // and then 1.
            expectFramesNear(out, expected, 0.01f, "crossfade", k);
        } else {
            expectFramesNear(out, hi, 0.01f, "high", k);
        }
    }
    // Medium counts as long as it is heard, three warm-up and two fade frames. High runs from the
    // request on, so it counts all eight, and for the five shared frames both counters rise.
    EXPECT_EQ(rig.engine.framesFiltered(1) - mediumBefore, 5u);
    EXPECT_EQ(rig.engine.framesFiltered(2), 8u);
    EXPECT_EQ(rig.engine.running(), 2);
}

TEST(Engine, OffFadesOverExactlyTwoFramesAndReRequestRestarts) {
    Rig rig;
    rig.engine.setLevel(1);
    int k = 0;
    for (; k < 6; ++k) {
        rig.process(signalFrame(k));
    }
    // Off: two frames of fade, counted as medium, then the input itself.
    Rig medium;
    // Brought to the same state as the rig by the same six frames, then left on medium, to show
    // what the fading rig would have produced had it stayed.
    medium.engine.setLevel(1);
    for (int f = 0; f < k; ++f) {
        medium.process(signalFrame(f));
    }
    const uint64_t counted = rig.engine.framesFiltered(1);
    rig.engine.setLevel(0);
    // Without a model every level is one frame (medium's latency) late:
    // unfiltered is the previous frame's input.
    for (int f = 0; f < 3; ++f, ++k) {
        const Frame in = signalFrame(k);
        const Frame late = signalFrame(k - 1);
        const Frame med = medium.process(in);
        const Frame out = rig.process(in);
        // At the first switched frame k is 6, so the unfiltered side of the mix is input frame 5.
        // The third frame must equal the late input exactly, with no trace of medium left.
        if (f < 2) {
            Frame expected(480);
            for (int j = 0; j < 480; ++j) {
                expected[j] = mix(med[j], late[j], f, j, 480);
            }
            expectFramesNear(out, expected, 1e-3f, "fade", k);
        } else {
            EXPECT_EQ(out, late);
        }
    }
    EXPECT_EQ(rig.engine.framesFiltered(1) - counted, 2u);

    // Re-requesting the running level starts it afresh from the unfiltered
    // signal: the same as an engine that was off and is asked for it at
    // this frame.
    rig.engine.setLevel(1);
    for (int f = 0; f < 6; ++f, ++k) {
        rig.process(signalFrame(k));
    }
    // The request names the level already running, and must still discard what medium has learned
    // instead of being ignored.
    rig.engine.setLevel(1);
    Rig fresh;
    // One frame is enough to prepare the comparison engine: while off, its only relevant history
    // is the one-frame delay line, and this fills it with the frame that the rig saw last.
    fresh.process(signalFrame(k - 1));
    fresh.engine.setLevel(1);
    for (int f = 0; f < 8; ++f, ++k) {
        const Frame in = signalFrame(k);
        const Frame out = rig.process(in);
        expectFramesNear(out, fresh.process(in), 0.0f, "restart", k);
        // For the first two frames the output is exactly the previous input, since restarted
        // medium has not begun to alter the signal and blending two equal signals changes nothing.
        if (f < 2) {
            EXPECT_EQ(out, signalFrame(k - 1));
        }
    }
}

TEST(Engine, HighWithoutModelRequestsMediumAndBadLevelsAreRefused) {
    Rig rig;
    // `setLevel` returns the level really granted, so a request for high falls back to 1 here. A
    // refused number returns -1 and leaves the running level as it was.
    EXPECT_EQ(rig.engine.setLevel(2), 1);
    EXPECT_EQ(rig.engine.running(), 1);
    for (int level : {-1, -2, 3, 1000}) {
        EXPECT_EQ(rig.engine.setLevel(level), -1) << level;
        EXPECT_EQ(rig.engine.running(), 1) << level;
    }
    EXPECT_EQ(rig.engine.injectGuardTrip(3), -1);
    EXPECT_EQ(rig.engine.injectGuardTrip(-1), -1);
    char build[80];
    EXPECT_EQ(rig.engine.engineBuild(build, sizeof build), -1);
    ASSERT_EQ(rig.engine.prepareHigh(seeded().data(), seeded().size()), 0);
    // The buffer size is checked before anything is reported: 79 bytes are refused and 80 are
    // accepted, so callers need to provide the full 80.
    EXPECT_EQ(rig.engine.engineBuild(build, 79), -1);
    ASSERT_EQ(rig.engine.engineBuild(build, sizeof build), 0);
    char expected[80];
    kavru_high_identity(seeded().data(), seeded().size(), expected, sizeof expected);
    EXPECT_STREQ(build, expected);
    // A second preparation keeps the first model, whatever it is given.
    const uint8_t junk[100] = {};
    // Success here does not mean that the bytes were valid: once a model is in place the new data
    // is not adopted. The same bytes given to an engine without a model return -10.
    EXPECT_EQ(rig.engine.prepareHigh(junk, sizeof junk), 0);
    Rig other;
    EXPECT_EQ(other.engine.prepareHigh(junk, sizeof junk), -10);
    EXPECT_EQ(rig.engine.setLevel(2), 2);
}

TEST(Engine, OtherFrameSizesGetGainOnlyAndAreCountedWhileFilteringIsDue) {
    Rig rig;
    const Frame odd = signalFrame(0, 441);
    // 441 samples is not a size the filters take. Such a frame comes out at once, without the
    // one-frame delay that supported sizes get, and counts as skipped only when a level other than
    // off is requested.
    EXPECT_EQ(rig.process(odd), odd);
    EXPECT_EQ(rig.engine.framesSkipped(), 0u);
    rig.engine.setLevel(1);
    EXPECT_EQ(rig.process(odd), odd);
    EXPECT_EQ(rig.engine.framesSkipped(), 1u);
    ASSERT_EQ(rig.engine.setGain(6.0), 0);
    // Gain is applied apart from the filters, so a skipped frame is still amplified, and still
    // counted as skipped.
    const Frame boosted = rig.process(odd);
    EXPECT_NE(boosted, odd);
    EXPECT_EQ(rig.engine.framesSkipped(), 2u);
    // Accepted sizes at 8, 16 and 32 kHz are filtered.
    for (int size : {80, 160, 320}) {
        for (int k = 0; k < 6; ++k) {
            rig.process(signalFrame(k, size));
        }
    }
    // The three sizes supply 18 frames. The bound is looser than that, as the test is about these
    // sizes being filtered at all and not about the exact count.
    EXPECT_GT(rig.engine.framesFiltered(1), 10u);
}

TEST(Engine, FormatChangeRampsFromTheLastSampleHeard) {
    Rig rig;
    rig.engine.setLevel(1);
    Frame last;
    for (int k = 0; k < 6; ++k) {
        last = rig.process(signalFrame(k));
    }
    // Going from 480 to 160 samples changes the rate, so samples held in the delay lines no longer
    // fit and cannot be played on.
    const Frame in = signalFrame(6, 160);
    // Restarts medium; the delay lines start silent at the new rate, and the
    // way there is ramped.
    const Frame out = rig.process(in);
    const float from = last.back();
    // The new signal is silence, so only the ramp is heard: the first sample is 159/160 of the
    // last one heard, and the 160th is 0.
    for (int j = 0; j < 160; ++j) {
        EXPECT_NEAR(out[j], from * (1.0f - (j + 1) / 160.0f), 1e-3f) << j;
    }
}

// A smooth signal (well inside every rate's band) at `size` samples a frame.
Frame smoothFrame(int index, int size) {
    // Same tones as `signalFrame` on the same continuous time base, but without noise:
    // sample-to-sample noise would not come through resampling unchanged, and the comparison with
    // the delayed input would fail.
    Frame f(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) {
        const double t = (static_cast<double>(index) * size + i) / (size * 100.0);
        f[static_cast<size_t>(i)] =
            static_cast<float>(3000.0 * std::sin(2 * M_PI * 180.0 * t) + 1200.0 * std::sin(2 * M_PI * 900.0 * t));
    }
    return f;
}

// While medium still learns the noise it passes frames unchanged, so every
// level is the input delayed, and switching between off and medium over and
// over must give the input delayed once and for all: nothing repeated,
// nothing skipped, no mix of two moments. The delay is medium's (a frame and
// the resampler's 47 samples) or, with a model installed, high's (three
// frames and 47).
TEST(Engine, SwitchesMixTheSameMomentFromBothLevels) {
    // Latency in samples at the frame's own rate. At 480 there is no resampling, giving 480 or 3 *
    // 480 = 1440; at 160 it is 160 + 47 = 207 or 3 * 160 + 47 = 527; at 80 with high it is 3 * 80
    // + 47 = 287.
    const struct {
        int size;
        bool withHigh;
        int latency;
    } cases[] = {{480, false, 480}, {480, true, 1440}, {160, false, 207}, {160, true, 527}, {80, true, 287}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.withHigh ? " with high" : ""));
        Rig rig(c.withHigh);
        std::vector<float> in, out;
        // Includes a repeated 1, so that restarting a running level is covered along with the
        // switches. Each entry lasts eight frames, longer than a two-frame fade.
        const int levels[] = {0, 1, 0, 1, 1, 0};
        int k = 0;
        for (int level : levels) {
            rig.engine.setLevel(level);
            for (int f = 0; f < 8; ++f, ++k) {
                const Frame frame = smoothFrame(k, c.size);
                in.insert(in.end(), frame.begin(), frame.end());
                const Frame filtered = rig.process(frame);
                out.insert(out.end(), filtered.begin(), filtered.end());
            }
        }
        for (size_t t = 0; t < out.size(); ++t) {
            // Until the latency has passed nothing has come through the delay, so silence is
            // expected. The tolerance of 2 is small against tones that add up to as much as 4200,
            // yet a shift by one sample would exceed it.
            const float expected = t >= static_cast<size_t>(c.latency) ? in[t - c.latency] : 0.0f;
            ASSERT_NEAR(out[t], expected, 2.0f) << "sample " << t;
        }
    }
}

// Installing a model moves the one latency from medium's to high's once,
// ramped from the last sample heard; from then on off is high's latency
// late.
TEST(Engine, InstallingHighMovesTheLatencyOnceWithARamp) {
    Rig rig;
    std::vector<float> in;
    Frame last;
    int k = 0;
    for (; k < 5; ++k) {
        const Frame frame = smoothFrame(k, 480);
        in.insert(in.end(), frame.begin(), frame.end());
        last = rig.process(frame);
    }
    // Installed between two frames while the level is off: the change of latency must not depend
    // on high being requested.
    ASSERT_EQ(rig.engine.prepareHigh(seeded().data(), seeded().size()), 0);
    for (int f = 0; f < 4; ++f, ++k) {
        const Frame frame = smoothFrame(k, 480);
        in.insert(in.end(), frame.begin(), frame.end());
        const Frame out = rig.process(frame);
        for (int j = 0; j < 480; ++j) {
            // In the first frame k is 5, so sample 0 reads position 5 * 480 - 1440 = 960, the
            // start of frame 2. The five frames played before are what make this index valid.
            const float late = in[static_cast<size_t>(k * 480 + j - 1440)];
            // Only the first frame is ramped: its sample 0 has gone 1/480 of the way from the last
            // sample heard, and its last sample is already the late input.
            const float expected = f == 0 ? last.back() + (late - last.back()) * (j + 1) / 480.0f : late;
            ASSERT_NEAR(out[static_cast<size_t>(j)], expected, 1e-3f) << "frame " << f << ", sample " << j;
        }
    }
}

// Two mono engines serve as references for one stereo engine. Medium must keep separate state per
// channel, so each channel has to match its own mono run.
TEST(Engine, MediumFiltersEachChannelAndHighCopiesTheFirst) {
    for (int level : {1, 2}) {
        Rig rig(true);
        Rig left(true), right(true);
        rig.engine.setLevel(level);
        left.engine.setLevel(level);
        right.engine.setLevel(level);
        for (int k = 0; k < 8; ++k) {
            Frame a = signalFrame(k, 480, 0), b = signalFrame(k, 480, 1);
            float* channels[2] = {a.data(), b.data()};
            rig.engine.process(channels, 2, 480);
            const Frame l = left.process(signalFrame(k, 480, 0));
            const Frame r = right.process(signalFrame(k, 480, 1));
            expectFramesNear(a, l, 1e-3f, "first channel", k);
            // High replaces the second channel with the first, but only from frame 5 on: during
            // three warm-up and two fade frames each channel still carries some of its own signal.
            if (level == 1) {
                expectFramesNear(b, r, 1e-3f, "second channel", k);
            } else if (k >= 5) {
                EXPECT_EQ(a, b) << k;
            }
        }
    }
}

// Late high frames at the given offsets from frame 100 of steady high.
struct WatchCase {
    // `late` must be in ascending order, since the loops run up to its last entry. The test for
    // failed frames reuses this type, and there the same fields hold the failed offsets and the
    // expected drops for failures.
    const char* what;
    std::vector<int> late;
    uint64_t lateDrops;
};

TEST(Engine, WatchdogGivesUpHighAfterFiveLateFramesWithin200) {
    // Offsets 0 and 199 lie within a window of 200 frames, while 0 and 200 span 201, so by the
    // fifth late frame the first one has expired. Four late frames are not enough, however close
    // together.
    const WatchCase cases[] = {
        {"within 199", {0, 50, 100, 150, 199}, 1},
        {"over 200", {0, 50, 100, 150, 200}, 0},
        {"four only", {0, 1, 2, 3}, 0},
    };
    for (const WatchCase& c : cases) {
        Rig rig(true);
        rig.engine.setLevel(2);
        int k = 0;
        // Ten frames take high past its five frames of warm-up and crossfade, so the offsets count
        // from steady output.
        for (; k < 10; ++k) {
            rig.process(signalFrame(k));
        }
        for (int offset = 0; offset <= c.late.back(); ++offset, ++k) {
            const bool late = std::find(c.late.begin(), c.late.end(), offset) != c.late.end();
            // The clock advances by this much at each reading, so the engine measures a late frame
            // without any real delay.
            rig.clock.setMsPerRead(late ? 6.0 : 0.0);
            rig.process(signalFrame(k));
        }
        rig.clock.setMsPerRead(0.0);
        // Drops for lateness and for failure are counted separately, in slots 0 and 1. Giving up
        // leaves the engine on medium, not off.
        EXPECT_EQ(rig.engine.drops(0), c.lateDrops) << c.what;
        EXPECT_EQ(rig.engine.running(), c.lateDrops ? 1 : 2) << c.what;
        EXPECT_EQ(rig.engine.drops(1), 0u) << c.what;
    }
}

TEST(Engine, AUserRequestInBetweenWinsOverTheWatchdog) {
    Rig rig(true);
    rig.engine.setLevel(2);
    int k = 0;
    for (; k < 10; ++k) {
        rig.process(signalFrame(k));
    }
    rig.clock.setMsPerRead(6.0);
    // Four late frames, one short of the limit, so that the request below arrives while the count
    // is nearly full.
    for (int f = 0; f < 4; ++f, ++k) {
        rig.process(signalFrame(k));
    }
    rig.engine.setLevel(1);
    // The clock stays slow, yet no drop may be recorded: high is no longer what the user asked
    // for, so its lateness must not change the level.
    for (int f = 0; f < 8; ++f, ++k) {
        rig.process(signalFrame(k));
    }
    EXPECT_EQ(rig.engine.drops(0), 0u);
    EXPECT_EQ(rig.engine.running(), 1);
}

// One failed high frame at each offset from frame 10 of steady high.
TEST(Engine, ThirdFailedFrameWithin6000FallsBack) {
    // Offsets 0 to 5999 fit a window of 6000 frames, while 0 to 6000 span 6001, so the first
    // failure has expired when the third arrives.
    const WatchCase cases[] = {
        {"within 5999", {0, 2999, 5999}, 1},
        {"over 6000", {0, 3000, 6000}, 0},
    };
    for (const WatchCase& c : cases) {
        Rig rig(true);
        rig.engine.setLevel(2);
        int k = 0;
        for (; k < 10; ++k) {
            // The signal repeats every 50 frames, so the expected input below has to be taken with
            // the same modulus.
            rig.process(signalFrame(k % 50));
        }
        for (int offset = 0; offset <= c.late.back(); ++offset, ++k) {
            const bool fail = std::find(c.late.begin(), c.late.end(), offset) != c.late.end();
            if (fail) {
                // Set before the frame and cleared right after it, because a fault stays active
                // until cleared and would make the following frames fail as well.
                rig.engine.injectGuardTrip(kFailedFrame);
            }
            const Frame in = signalFrame(k % 50);
            const Frame out = rig.process(in);
            if (fail) {
                rig.engine.clearFault();
                // At offset 0 k is 10, so the expected output is input frame 7.
                if (offset == 0) {
                    // High is three frames late: so is the input it passes.
                    EXPECT_EQ(out, signalFrame((k - 3) % 50)) << "a failed frame passes its input";
                }
            }
        }
        EXPECT_EQ(rig.engine.drops(1), c.lateDrops) << c.what;
        EXPECT_EQ(rig.engine.running(), c.lateDrops ? 1 : 2) << c.what;
    }
}

TEST(Engine, FaultsFireOnTheNextHighFrames) {
    {
        Rig rig(true);
        rig.engine.setLevel(2);
        // Set before high has processed a frame and never cleared. Time passes on the rig's own
        // clock, which must advance by at least 60 ms before the engine is back on medium.
        ASSERT_EQ(rig.engine.injectGuardTrip(kSlowFrame), 0);
        const double before = rig.clock.nowMs();
        for (int k = 0; k < 12; ++k) {
            rig.process(signalFrame(k));
        }
        EXPECT_GE(rig.clock.nowMs() - before, 60.0);
        EXPECT_EQ(rig.engine.drops(0), 1u);
        EXPECT_EQ(rig.engine.running(), 1);
    }
    {
        Rig rig(true);
        rig.engine.setLevel(2);
        for (int k = 0; k < 6; ++k) {
            rig.process(signalFrame(k));
        }
        ASSERT_EQ(rig.engine.injectGuardTrip(kBadSample), 0);
        // The fault stays set for three frames, as many failures as it takes to give high up. Even
        // in those frames no NaN or infinity may reach the caller.
        for (int k = 6; k < 9; ++k) {
            const Frame in = signalFrame(k);
            const Frame out = rig.process(in);
            for (float v : out) {
                ASSERT_TRUE(std::isfinite(v));
            }
        }
        EXPECT_EQ(rig.engine.drops(1), 1u);
        EXPECT_EQ(rig.engine.running(), 1);
    }
}

TEST(Engine, NoHeapAllocationPerFrameAndTheCallersMxcsrComesBack) {
    Rig rig(true);
    rig.engine.setLevel(2);
    // Brings high into use before counting starts; what is measured is the cost per frame, not
    // that of the first ones.
    for (int k = 0; k < 3; ++k) {
        rig.process(signalFrame(k));
    }
#if defined(KAVRU_ENGINE_TEST_MXCSR)
    // Differs from the usual state in rounding mode and clears the flush-to-zero and
    // denormals-are-zero bits, so an engine that changes these for speed and forgets to restore
    // them is noticed.
    const unsigned callers = (_mm_getcsr() & ~0x8040u) | 0x6000u;  // round toward zero
    const unsigned saved = _mm_getcsr();
#endif
    gAllocations = 0;
    int k = 3;
    // Goes through supported sizes and the unsupported 441, and returns to 480, so rate changes
    // are covered too. Seven frames per level outlast high's five-frame transition.
    for (int size : {480, 160, 441, 80, 320, 480}) {
        for (int level : {1, 2, 0, 2}) {
            rig.engine.setLevel(level);
            rig.engine.setGain(level * 4.0);
            for (int f = 0; f < 7; ++f, ++k) {
                // The frames are allocated before counting is switched on; inside the counted span
                // there is only the engine call.
                Frame a = signalFrame(k, size), b = signalFrame(k, size, 1);
                float* channels[2] = {a.data(), b.data()};
#if defined(KAVRU_ENGINE_TEST_MXCSR)
                _mm_setcsr(callers);
#endif
                gCounting = true;
                rig.engine.process(channels, 2, size);
                gCounting = false;
#if defined(KAVRU_ENGINE_TEST_MXCSR)
                // Read first, then put the normal mode back before the assertion, so that gtest
                // and the signal code do not run with the altered rounding. The whole register is
                // compared, sticky exception flags included.
                const unsigned after = _mm_getcsr();
                _mm_setcsr(saved);
                ASSERT_EQ(after, callers);
#endif
            }
        }
    }
    EXPECT_EQ(gAllocations.load(), 0);
}

TEST(Gain, SettingIsRefusedOutsideZeroToTwelve) {
    Rig rig;
    const struct {
        double db;
        int code;
    } cases[] = {{12.0, 0}, {0.0, 0}, {3.5, 0}, {12.0001, -1}, {-0.5, -1}, {NAN, -1}, {INFINITY, -1}};
    for (const auto& c : cases) {
        // Resets to a known value, so a refused setting can be seen to leave the gain at 1.0. NaN
        // is among the cases because a comparison with it is false, which a careless range check
        // would let through.
        rig.engine.setGain(1.0);
        EXPECT_EQ(rig.engine.setGain(c.db), c.code) << c.db;
        EXPECT_EQ(rig.engine.gain(), c.code == 0 ? c.db : 1.0) << c.db;
    }
}

// Off passes each frame one frame (medium's latency) late.
TEST(Gain, UnityLeavesSamplesAloneAndChangesRampOverOneFrame) {
    Rig rig;
    Frame loud(480, 32767.0f);
    // Both ends of the 16-bit range lie above the limiter's ceiling, yet at unity gain they must
    // pass bit for bit and not count as limited.
    loud[7] = -32768.0f;
    EXPECT_EQ(rig.process(loud), Frame(480, 0.0f));
    EXPECT_EQ(rig.process(loud), loud);
    EXPECT_EQ(rig.engine.framesLimited(), 0u);

    const Frame quiet = signalFrame(0, 480);  // peaks well below the ceiling at +6 dB
    EXPECT_EQ(rig.process(quiet), loud);
    const float g = std::pow(10.0f, 6.0f / 20.0f);
    // The delay line holds `quiet` already, so the next output is that frame under the new gain.
    rig.engine.setGain(6.0);
    Frame out = rig.process(quiet);
    for (int i = 0; i < 480; ++i) {
        // With g about 1.995, the factor grows from 1 + 0.995/480 at the first sample to g at the
        // last, so the following frame goes on at g without a step.
        EXPECT_NEAR(out[i], quiet[i] * (1.0f + (g - 1.0f) / 480.0f * (i + 1)), 0.01f) << i;
    }
    out = rig.process(quiet);
    for (int i = 0; i < 480; ++i) {
        EXPECT_NEAR(out[i], quiet[i] * g, 0.01f) << i;
    }
    rig.engine.setGain(0.0);
    out = rig.process(quiet);
    for (int i = 0; i < 480; ++i) {
        EXPECT_NEAR(out[i], quiet[i] * (g + (1.0f - g) / 480.0f * (i + 1)), 0.01f) << i;
    }
    // The downward ramp ended at a factor of 1, after which the samples must again be exactly
    // equal, not just close.
    EXPECT_EQ(rig.process(quiet), quiet);
    EXPECT_EQ(rig.engine.framesLimited(), 0u);
}

TEST(Gain, LimiterHoldsTheCeilingAndReleasesOverTenFrames) {
    Rig rig;
    rig.engine.setGain(12.0);
    // 441 samples bypass the delay, so all four frames reach the limiter at once. At 12 dB the
    // factor is about 3.98, which takes 32000 to roughly 127000, far above the ceiling.
    const Frame full(441, 32000.0f);
    for (int k = 0; k < 4; ++k) {
        const Frame out = rig.process(full);
        for (float v : out) {
            ASSERT_LE(std::fabs(v), 29204.0f);
        }
    }
    EXPECT_EQ(rig.engine.framesLimited(), 4u);

    Rig peak;
    peak.engine.setGain(12.0);
    const float g = std::pow(10.0f, 12.0f / 20.0f);
    const Frame small(480, 1000.0f);
    peak.process(small);  // ramp frame
    Frame once = small;
    once[0] = 32000.0f;
    // Returns the earlier small frame; the spike comes out with the next call.
    peak.process(once);
    const Frame spiked = peak.process(small);  // off is a frame late
    EXPECT_LE(std::fabs(spiked[0]), 29204.0f);
    // The attenuation relaxes gradually: still acting the next frame, gone
    // after the envelope decayed below the ceiling (about 14 frames).
    const Frame next = peak.process(small);
    // Settled output would be about 3981. Staying under 90 percent of that shows the attenuation
    // still at work, and the rise within the frame shows it being released.
    EXPECT_LT(next[479], 1000.0f * g * 0.9f);
    EXPECT_GT(next[479], next[0]);
    Frame late;
    for (int k = 0; k < 20; ++k) {
        late = peak.process(small);
    }
    EXPECT_NEAR(late[0], 1000.0f * g, 0.01f);
}

}  // namespace
}  // namespace kavru::ns

namespace kavru::ns {
namespace {

// The process's engine behind the flat entry points (the only test that
// touches it).
TEST(FlatEntryPoints, ReachTheProcessEngine) {
    // The order matters, as this engine lives as long as the process: the checks made before
    // loading would not hold afterwards.
    EXPECT_EQ(kavru_ns_running(), 0);
    kavru_ns_process(nullptr, 1, 480);  // not loaded yet: nothing happens
    EXPECT_EQ(kavru_ns_load(), 1);
    EXPECT_EQ(kavru_ns_load(), 1);
    EXPECT_EQ(kavru_ns_set_level(-1), -1);
    EXPECT_EQ(kavru_ns_set_level(2), 1);
    EXPECT_EQ(kavru_ns_running(), 1);
    EXPECT_EQ(kavru_ns_set_gain(12.5), -1);
    EXPECT_EQ(kavru_ns_set_gain(3.0), 0);
    EXPECT_EQ(kavru_ns_gain(), 3.0);
    char build[80];
    EXPECT_EQ(kavru_ns_engine_build(build, sizeof build), -1);
    KavruHighCheck check{};
    EXPECT_EQ(kavru_ns_check_high(&check), -1);
    EXPECT_EQ(kavru_ns_inject_guard_trip(3), -1);
    // Set and cleared again before any frame, so it must leave no trace in the drop counters
    // below.
    EXPECT_EQ(kavru_ns_inject_guard_trip(1), 0);
    kavru_ns_clear_fault();
    std::vector<float> frame(480, 100.0f);
    float* channels[1] = {frame.data()};
    for (int k = 0; k < 4; ++k) {
        kavru_ns_process(channels, 1, 480);
    }
    EXPECT_EQ(kavru_ns_frames_filtered(1), 4u);
    EXPECT_EQ(kavru_ns_frames_filtered(2), 0u);
    // Level and reason numbers outside the valid range read as 0 instead of failing.
    EXPECT_EQ(kavru_ns_frames_filtered(7), 0u);
    EXPECT_EQ(kavru_ns_frames_skipped(), 0u);
    EXPECT_EQ(kavru_ns_drops(0) + kavru_ns_drops(1) + kavru_ns_drops(5), 0u);
    EXPECT_EQ(kavru_ns_frames_limited(), 0u);
    const uint8_t junk[40] = {};
    EXPECT_EQ(kavru_ns_prepare_high(junk, sizeof junk), -10);
    // Puts level and gain back to their starting values, since the engine outlives this test.
    kavru_ns_set_level(0);
    kavru_ns_set_gain(0.0);
}

}  // namespace
}  // namespace kavru::ns
