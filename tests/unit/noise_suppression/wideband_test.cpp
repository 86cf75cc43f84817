/*
 * Checks the conversion of 10 ms frames of 80, 160 or 320 samples up to a higher rate and back
 * down. Up fills the work buffer and down reads it, while the state carries filter histories from
 * frame to frame, so a stream's frames must pass in order through one state. The tables are
 * initialised and the state cleared before the first conversion. A round trip delays the signal by
 * 47 samples, and a change of frame size starts over from silence.
 */
#include "noise_suppression/core/wideband.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kavru::ns {
namespace {

// Sends `input` through one up-and-down round trip per frame of n samples.
std::vector<float> roundTrip(const std::vector<float>& input, int n) {
    kavru_ns_wideband_init();
    WidebandState state;
    widebandClear(state);
    std::vector<float> output(input.size());
    // Samples beyond the last full frame would stay zero in the output; the callers pass whole
    // frames.
    for (size_t at = 0; at + n <= input.size(); at += n) {
        kavru_ns_wideband_up(&state, n, input.data() + at, state.work);
        kavru_ns_wideband_down(&state, n, state.work, output.data() + at);
    }
    return output;
}

TEST(Wideband, ConstantComesBackAtEveryRate) {
    for (int n : {80, 160, 320}) {
        const std::vector<float> input(static_cast<size_t>(n) * 10, 1000.0f);
        const std::vector<float> output = roundTrip(input, n);
        // The first three frames are left out because the histories start silent and the output
        // has to climb to the constant first.
        for (size_t i = 3 * n; i < output.size(); ++i) {
            ASSERT_NEAR(output[i], 1000.0f, 1000.0 * 1e-5) << n << " at " << i;
        }
    }
}

TEST(Wideband, SineKeepsNinetyDecibels) {
    for (int n : {80, 160, 320}) {
        // A frame lasts 10 ms, so 80 samples stand for 8000 Hz and 320 for 32000 Hz.
        const double rate = n * 100.0;
        std::vector<float> input(static_cast<size_t>(n) * 40);
        for (size_t i = 0; i < input.size(); ++i) {
            input[i] = static_cast<float>(16384.0 * std::sin(2 * M_PI * 1000.0 * i / rate));
        }
        const std::vector<float> output = roundTrip(input, n);
        double signal = 0, error = 0;
        // Ten frames are at least 800 samples, so the start from silence is over and i - 47 stays
        // in range.
        for (size_t i = 10 * n; i < output.size(); ++i) {
            signal += static_cast<double>(input[i - 47]) * input[i - 47];
            const double e = output[i] - static_cast<double>(input[i - 47]);
            error += e * e;
        }
        // 90 dB on a sine of amplitude 16384 leaves an error of about 0.37 RMS, below one 16-bit
        // step.
        EXPECT_GE(10 * std::log10(signal / error), 90.0) << n;
    }
}

TEST(Wideband, SizeChangeStartsFromSilentHistories) {
    kavru_ns_wideband_init();
    std::vector<float> loud(320, 20000.0f), frame(160);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<float>(i);
    }
    WidebandState used, fresh;
    widebandClear(used);
    widebandClear(fresh);
    for (int i = 0; i < 3; ++i) {
        kavru_ns_wideband_up(&used, 320, loud.data(), used.work);
        // Writes back into the input, so the next pass takes this output; all that matters is that
        // the histories are loud before the size changes.
        kavru_ns_wideband_down(&used, 320, used.work, loud.data());
    }
    std::vector<float> a(160), b(160);
    kavru_ns_wideband_up(&used, 160, frame.data(), used.work);
    kavru_ns_wideband_down(&used, 160, used.work, a.data());
    kavru_ns_wideband_up(&fresh, 160, frame.data(), fresh.work);
    kavru_ns_wideband_down(&fresh, 160, fresh.work, b.data());
    // Compared exactly: once the histories are cleared, both states do the same arithmetic on the
    // same samples.
    EXPECT_EQ(a, b);
    EXPECT_EQ(used.frameSize, 160u);
}

TEST(Wideband, DownClampsAndOtherSizesChangeNothing) {
    kavru_ns_wideband_init();
    WidebandState state;
    widebandClear(state);
    std::vector<float> high(480, 40000.0f), low(480, -40000.0f), out(160);
    kavru_ns_wideband_down(&state, 160, high.data(), out.data());
    // The second frame puts sample 100 past the climb from silence. Going to the negative side
    // takes three frames, since the loud positive history has to leave first.
    kavru_ns_wideband_down(&state, 160, high.data(), out.data());
    EXPECT_EQ(out[100], 32767.0f);
    for (int i = 0; i < 3; ++i) {
        kavru_ns_wideband_down(&state, 160, low.data(), out.data());
    }
    EXPECT_EQ(out[100], -32768.0f);

    // The sevens would show any write by the two calls with the unsupported size.
    std::vector<float> untouched(480, 7.0f);
    const WidebandState before = state;
    kavru_ns_wideband_up(&state, 441, high.data(), untouched.data());
    kavru_ns_wideband_down(&state, 441, high.data(), untouched.data());
    EXPECT_EQ(untouched, std::vector<float>(480, 7.0f));
    EXPECT_EQ(state.frameSize, before.frameSize);
    EXPECT_EQ(kavru_ns_wideband_takes(441), 0);
    EXPECT_EQ(kavru_ns_wideband_takes(480), 0);
    EXPECT_EQ(kavru_ns_wideband_takes(320), 1);
}

}  // namespace
}  // namespace kavru::ns
