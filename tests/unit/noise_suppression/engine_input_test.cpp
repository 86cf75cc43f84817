// What the engine makes of bad input and of restarts of the medium level:
// a sample that is not finite, a frame that overflows, and the noise
// estimate across a re-pick, a format change and a fall-back from high.
#include "noise_suppression/core/engine.h"
#include "noise_suppression/testing/synthetic_weights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace kavru::ns {
namespace {

using Samples = std::vector<float>;

// Steady broadband noise of about 600 rms in 16-bit scale.
Samples inputNoiseFrame(int index, int size = 480) {
    Samples f(static_cast<size_t>(size));
    uint32_t state = 0x9E3779B9u ^ static_cast<uint32_t>(index * 2654435761u);
    for (float& v : f) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>((static_cast<double>(state >> 8) * 0x1p-23 - 1.0) * 1000.0);
    }
    return f;
}

// Voiced speech (a harmonic tone far above the noise) over the noise.
Samples inputBurstFrame(int index, int size = 480) {
    Samples f = inputNoiseFrame(index, size);
    const double rate = size * 100.0;
    for (int i = 0; i < size; ++i) {
        const double t = (static_cast<double>(index) * size + i) / rate;
        double v = 0;
        for (int k = 1; k <= 10; ++k) {
            v += std::sin(2 * M_PI * 150.0 * k * t) / k;
        }
        f[static_cast<size_t>(i)] += static_cast<float>(6000.0 * v);
    }
    return f;
}

double inputEnergy(const Samples& f) {
    double sum = 0;
    for (float v : f) {
        sum += static_cast<double>(v) * v;
    }
    return sum;
}

bool inputAllFinite(const Samples& f) {
    for (float v : f) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

const std::vector<uint8_t>& inputWeights() {
    static const std::vector<uint8_t> blob = testing::seededWeights(16);
    return blob;
}

struct InputRig {
    explicit InputRig(bool withHigh = false) {
        EXPECT_EQ(engine.load(), 1);
        if (withHigh) {
            EXPECT_EQ(engine.prepareHigh(inputWeights().data(), inputWeights().size()), 0);
        }
    }
    Samples process(Samples f) {
        float* channels[1] = {f.data()};
        engine.process(channels, 1, static_cast<int>(f.size()));
        return f;
    }
    // Frames [from, to) of `make` through the engine; the energy out over
    // the energy in, in dB.
    double levelDb(int from, int to, const std::function<Samples(int)>& make) {
        double in = 0, out = 0;
        for (int k = from; k < to; ++k) {
            const Samples f = make(k);
            in += inputEnergy(f);
            out += inputEnergy(process(f));
        }
        return 10 * std::log10(out / in);
    }
    ManualNsClock clock;
    Engine engine{clock};
};

TEST(EngineInput, SamplesThatAreNotFiniteAreZeroedAndLeaveTheNoiseEstimateAlone) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float value : bad) {
        SCOPED_TRACE(value);
        InputRig rig;
        rig.engine.setLevel(1);
        for (int k = 0; k < 150; ++k) {
            rig.process(inputNoiseFrame(k));
        }
        Samples poisoned = inputNoiseFrame(150);
        poisoned[100] = value;
        for (int k = 150; k < 160; ++k) {
            const Samples out = rig.process(k == 150 ? poisoned : inputNoiseFrame(k));
            ASSERT_TRUE(inputAllFinite(out)) << k;
        }
        // The estimate still holds: the noise stays down.
        EXPECT_LE(rig.levelDb(160, 200, [](int k) { return inputNoiseFrame(k); }), -10.0);
        // A frame the engine does not filter gets a zero in its place too.
        Samples odd = inputNoiseFrame(0, 441);
        odd[3] = value;
        const Samples out = rig.process(odd);
        EXPECT_EQ(out[3], 0.0f);
        EXPECT_EQ(out[4], odd[4]);
    }
}

TEST(EngineInput, AFrameThatOverflowsRestartsMediumAndPasses) {
    InputRig rig;
    rig.engine.setLevel(1);
    for (int k = 0; k < 150; ++k) {
        rig.process(inputNoiseFrame(k));
    }
    Samples wild(480);
    for (size_t i = 0; i < wild.size(); ++i) {
        wild[i] = (i % 2 ? 3e38f : -3e38f);
    }
    EXPECT_TRUE(inputAllFinite(rig.process(wild)));
    for (int k = 151; k < 160; ++k) {
        ASSERT_TRUE(inputAllFinite(rig.process(inputNoiseFrame(k)))) << k;
    }
    // Learnt again within its second, the noise is down again.
    for (int k = 160; k < 260; ++k) {
        rig.process(inputNoiseFrame(k));
    }
    EXPECT_LE(rig.levelDb(260, 300, [](int k) { return inputNoiseFrame(k); }), -10.0);
}

// How medium is restarted after it learnt the noise for two seconds.
struct RestartCase {
    const char* what;
    bool withHigh;
    std::function<void(InputRig&, int& k)> restart;
};

const RestartCase kInputRestarts[] = {
    {"re-pick", false, [](InputRig& rig, int&) { rig.engine.setLevel(1); }},
    {"format change", false,
     [](InputRig& rig, int& k) {
         for (int f = 0; f < 3; ++f, ++k) {
             rig.process(inputNoiseFrame(k, 160));
         }
     }},
    {"fall-back from high", true,
     [](InputRig& rig, int& k) {
         rig.engine.setLevel(2);
         for (int f = 0; f < 10; ++f, ++k) {
             rig.process(inputNoiseFrame(k));
         }
         rig.clock.setMsPerRead(6.0);
         for (int f = 0; f < 5; ++f, ++k) {
             rig.process(inputNoiseFrame(k));
         }
         rig.clock.setMsPerRead(0.0);
         ASSERT_EQ(rig.engine.running(), 1);
     }},
};

// Right after the restart (past its warm-up and crossfade) the noise alone
// is held down at once, and speech that starts at the restart passes.
TEST(EngineInput, MediumKeepsItsNoiseEstimateAcrossARestart) {
    for (const RestartCase& c : kInputRestarts) {
        for (bool speech : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (speech ? ", speech at once" : ", noise alone"));
            InputRig rig(c.withHigh);
            rig.engine.setLevel(1);
            int k = 0;
            for (; k < 200; ++k) {
                rig.process(inputNoiseFrame(k));
            }
            c.restart(rig, k);
            const std::function<Samples(int)> make = [speech](int i) {
                return speech ? inputBurstFrame(i) : inputNoiseFrame(i);
            };
            // Warm-up (four frames when held back to high's latency) and
            // crossfade.
            rig.levelDb(k, k + 6, make);
            const double level = rig.levelDb(k + 6, k + 22, make);
            if (speech) {
                EXPECT_GE(level, -2.0);
            } else {
                EXPECT_LE(level, -10.0);
            }
        }
    }
}

}  // namespace
}  // namespace kavru::ns
