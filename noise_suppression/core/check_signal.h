#pragma once
// The self-check's signal: harmonics on a wandering pitch with a syllable
// envelope and a little noise; the same sequence in every check.

#include <cmath>
#include <cstdint>

namespace kavru::ns {

class HighCheckSignal {
public:
    // The next 480 samples (range about +-1).
    void next(float* frame) {
        constexpr double kTwoPi = 2 * M_PI;
        for (int i = 0; i < 480; ++i, ++sample_) {
            const double t = static_cast<double>(sample_) / 48000.0;
            const double f = 140.0 + 30.0 * std::sin(kTwoPi * 0.7 * t) + 10.0 * std::sin(kTwoPi * 3.1 * t);
            phase_ += kTwoPi * f / 48000.0;
            if (phase_ > kTwoPi) {
                phase_ -= kTwoPi;
            }
            double tone = 0.0;
            for (int k = 1; k <= 20; ++k) {
                tone += std::sin(k * phase_) / k;
            }
            const double envelope = 0.6 + 0.4 * std::sin(kTwoPi * 4.0 * t);
            state_ = state_ * 1664525u + 1013904223u;
            const double noise = static_cast<double>(state_ >> 8) * 0x1p-23 - 1.0;
            frame[i] = static_cast<float>(0.12 * envelope * tone + 0.03 * noise);
        }
    }

private:
    uint64_t sample_ = 0;
    double phase_ = 0.0;
    uint32_t state_ = 0x2545F491u;
};

}  // namespace kavru::ns
