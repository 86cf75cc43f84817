/*
 * Runs synthetic 48 kHz speech, noise and mixtures of both through the medium suppressor and holds
 * the result to floors in decibels. The signal builders use fixed seeds, so a run can be repeated;
 * suppress then feeds a whole signal through a fresh state in frames of 480 samples. The output
 * lags the input by one frame, so it is compared with the input 480 samples earlier. Most
 * measurements start after the first second, when the noise estimate has settled; the onset test
 * looks at the time before that.
 */
#include "noise_suppression/core/medium.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace kavru::ns {
namespace {

constexpr int kRate = 48000;
constexpr size_t kLength = 6 * kRate;
constexpr size_t kSettled = kRate;  // judged after the first second

// Voiced syllables of 150-350 ms on a pitch of 100-200 Hz with 40
// harmonics, separated by pauses.
std::vector<double> speechLike() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> out(kLength, 0.0);
    size_t at = 0;
    while (at < kLength) {
        // Gives 7200 to 16800 samples. The inner loop also stops at kLength, so the last syllable
        // may be cut short.
        const size_t syllable = static_cast<size_t>((0.15 + 0.2 * unit(random)) * kRate);
        const double f0 = 100.0 + 100.0 * unit(random);
        double phase = 0.0;
        for (size_t i = 0; i < syllable && at + i < kLength; ++i) {
            const double progress = static_cast<double>(i) / syllable;
            const double f = f0 * (1.0 + 0.1 * std::sin(M_PI * progress));
            // The phase is summed step by step because the pitch glides up by 10 % and back;
            // computing it as f times i would bend the pitch further than intended.
            phase += 2 * M_PI * f / kRate;
            double v = 0.0;
            for (int k = 1; k <= 40; ++k) {
                // The highest partial stays below half the sample rate: 40 * 200 * 1.1 = 8800 Hz
                // against 24000, so nothing folds back.
                v += std::sin(k * phase) / k;
            }
            out[at + i] = 4000.0 * std::sin(M_PI * progress) * v;
        }
        // The 2400 to 9600 samples skipped here keep the zeros of the initial fill and form the
        // pause.
        at += syllable + static_cast<size_t>((0.05 + 0.15 * unit(random)) * kRate);
    }
    return out;
}

// A sum and not a mean, so two results compare only when they cover equally many samples.
double power(const std::vector<double>& x, size_t from) {
    double sum = 0;
    for (size_t i = from; i < x.size(); ++i) {
        sum += x[i] * x[i];
    }
    return sum;
}

std::vector<double> noiseAt(const std::vector<double>& clean, double snrDb, bool lowFrequency) {
    std::mt19937 random(11);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<double> noise(kLength);
    double smooth = 0;
    for (double& v : noise) {
        const double g = gauss(random);
        smooth = 0.98 * smooth + 0.02 * g;  // below about 150 Hz
        v = lowFrequency ? smooth : g;
    }
    // The ratio is one of powers and the factor applies to amplitudes, hence the root. At 10 dB
    // the noise ends up with a tenth of the clean power, taken over all six seconds, pauses
    // included.
    const double scale = std::sqrt(power(clean, 0) / power(noise, 0) / std::pow(10.0, snrDb / 10));
    for (double& v : noise) {
        v *= scale;
    }
    return noise;
}

std::vector<double> suppress(const std::vector<double>& input) {
    // aligned_alloc wants a size that is a multiple of the alignment: 1000 bytes would become 1063
    // & ~63 = 1024.
    void* memory = std::aligned_alloc(64, (kavru_medium_state_size() + 63) & ~size_t{63});
    auto* state = static_cast<KavruMedium*>(memory);
    EXPECT_EQ(kavru_medium_init(state), 0);
    std::vector<double> out(input.size());
    float frame[480];
    // A tail shorter than a frame would stay zero in the output; kLength is exactly 600 frames, so
    // there is none.
    for (size_t at = 0; at + 480 <= input.size(); at += 480) {
        for (int i = 0; i < 480; ++i) {
            frame[i] = static_cast<float>(input[at + i]);
        }
        kavru_medium_process_frame(state, frame);
        for (int i = 0; i < 480; ++i) {
            out[at + i] = frame[i];
        }
    }
    std::free(memory);
    return out;
}

// SNR of `out` against the clean signal 480 samples earlier.
double snrAgainstClean(const std::vector<double>& clean, const std::vector<double>& out) {
    double signal = 0, error = 0;
    // Starting at kSettled also keeps i - 480 from wrapping below zero. The error holds both
    // leftover noise and damage done to the speech.
    for (size_t i = kSettled; i < out.size(); ++i) {
        const double c = clean[i - 480];
        signal += c * c;
        error += (out[i] - c) * (out[i] - c);
    }
    return 10 * std::log10(signal / error);
}

TEST(MediumQuality, RaisesTheSnrOfSpeechInWhiteNoise) {
    const std::vector<double> clean = speechLike();
    const struct {
        double snr;
        double gain;
    } cases[] = {{0, 6}, {5, 4}, {10, 2}};
    for (const auto& c : cases) {
        const std::vector<double> noise = noiseAt(clean, c.snr, false);
        std::vector<double> noisy(kLength);
        for (size_t i = 0; i < kLength; ++i) {
            noisy[i] = clean[i] + noise[i];
        }
        double inSignal = 0, inNoise = 0;
        for (size_t i = kSettled; i < kLength; ++i) {
            inSignal += clean[i] * clean[i];
            inNoise += noise[i] * noise[i];
        }
        // Measured again because noiseAt scaled over the whole signal, while the judged part
        // leaves out the first second.
        const double before = 10 * std::log10(inSignal / inNoise);
        const double after = snrAgainstClean(clean, suppress(noisy));
        std::printf("white noise at %.0f dB: SNR %.2f -> %.2f dB\n", c.snr, before, after);
        EXPECT_GE(after - before, c.gain) << c.snr;
    }
}

TEST(MediumQuality, NoiseAloneDropsAndCleanSpeechComesBack) {
    const std::vector<double> clean = speechLike();
    const std::vector<double> noise = noiseAt(clean, 0, false);
    const double drop = 10 * std::log10(power(noise, kSettled) / power(suppress(noise), kSettled));
    std::printf("noise alone drops %.2f dB\n", drop);
    // 12 dB means that at most about a sixteenth of the noise power is left.
    EXPECT_GE(drop, 12.0);
    const double cleanSnr = snrAgainstClean(clean, suppress(clean));
    std::printf("clean speech comes back at %.2f dB\n", cleanSnr);
    EXPECT_GE(cleanSnr, 12.0);

    // Rumble below the voice's pitch is taken down too, if less than white
    // noise (a narrow band holds few bins).
    const std::vector<double> rumble = noiseAt(clean, 5, true);
    std::vector<double> noisy(kLength);
    for (size_t i = 0; i < kLength; ++i) {
        noisy[i] = clean[i] + rumble[i];
    }
    const double before = 10 * std::log10(power(clean, kSettled) / power(rumble, kSettled));
    const double after = snrAgainstClean(clean, suppress(noisy));
    std::printf("low-frequency noise at 5 dB: SNR %.2f -> %.2f dB\n", before, after);
    EXPECT_GE(after - before, 2.0);
}

// Speech from the very first frame: while the noise estimate is still being
// learnt the frames pass unchanged, only 480 samples late, instead of being
// held down by an estimate made of the speech itself.
TEST(MediumQuality, SpeechAtTheOnsetPassesWhileTheNoiseIsLearnt) {
    const std::vector<double> clean = speechLike();
    const std::vector<double> noise = noiseAt(clean, 20, false);
    std::vector<double> noisy(kLength);
    for (size_t i = 0; i < kLength; ++i) {
        noisy[i] = clean[i] + noise[i];
    }
    const std::vector<double> out = suppress(noisy);
    // 43200 samples, short of the 48000 in a second.
    const size_t learning = 90 * 480;  // within the first second
    double signal = 0, error = 0;
    for (size_t i = 480; i < learning; ++i) {
        signal += noisy[i - 480] * noisy[i - 480];
        error += (out[i] - noisy[i - 480]) * (out[i] - noisy[i - 480]);
    }
    // The reference is the noisy input, since noise is expected to pass as well at this stage. 60
    // dB allows an error of one millionth of the signal's power.
    EXPECT_GE(10 * std::log10(signal / error), 60.0);
}

}  // namespace
}  // namespace kavru::ns
