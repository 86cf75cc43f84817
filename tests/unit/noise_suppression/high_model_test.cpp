/*
 * Checks the high model by itself, hop by hop of 480 samples, against a separate implementation
 * run under node, against its own other kernels and weight widths, and against fixed results that
 * need no reference. `runHops` feeds a model and records each hop's lsnr, gains, coefficients and
 * samples, and `expectHopsNear` compares two such records. Models carry state between hops, so
 * each comparison starts from new instances and the same input. The choice of kernels is global
 * and is put back after each test.
 */
#include "noise_suppression/core/high.h"
#include "noise_suppression/core/high_kernels.h"
#include "noise_suppression/testing/synthetic_weights.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kavru::ns {
namespace {

using Blob = std::vector<uint8_t>;
using Model = std::unique_ptr<KavruHigh, decltype(&kavru_high_destroy)>;

// The returned pointer owns the model. Callers may pass a temporary blob, which is gone after the
// call, so a model must not depend on the caller's bytes once created.
Model makeModel(const Blob& blob) {
    KavruHigh* h = nullptr;
    EXPECT_EQ(kavru_high_create(blob.data(), blob.size(), &h), 0);
    return Model(h, kavru_high_destroy);
}

// The golden generator's input: two tones and seeded noise.
std::vector<float> goldenInput(int hops) {
    std::vector<float> out(480 * static_cast<size_t>(hops));
    uint32_t state = 12345;
    for (size_t n = 0; n < out.size(); ++n) {
        // Unsigned arithmetic wraps at 2^32, which is part of the generator. The constants, the
        // seed and the tones have to match the golden script, or that comparison fails for reasons
        // unrelated to the model.
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits times 2^-23 lie in 0 to just under 2, so the noise lies in -1 to just
        // under 1.
        const double noise = static_cast<double>(state >> 8) * 0x1p-23 - 1.0;
        const double t = static_cast<double>(n);
        out[n] = static_cast<float>(0.25 * std::sin(2 * M_PI * 440 * t / 48000) +
                                    0.1 * std::sin(2 * M_PI * 2750 * t / 48000 + 0.3) + 0.05 * noise);
    }
    return out;
}

// The golden test fills this by position from JSON, so the order of the fields matters.
struct Hop {
    float lsnr;
    std::vector<float> gains, coefs, samples;
};

std::vector<Hop> runHops(KavruHigh* model, const std::vector<float>& input) {
    std::vector<Hop> hops;
    // The input length must be a multiple of 480, otherwise the last call would read past its end.
    for (size_t at = 0; at < input.size(); at += 480) {
        Hop hop;
        hop.samples.resize(480);
        EXPECT_EQ(kavru_high_process(model, input.data() + at, hop.samples.data()), 0);
        // Describes only the hop just processed, so its arrays are copied before the next call.
        const HighHopResult r = highLastHop(model);
        hop.lsnr = r.lsnr;
        hop.gains.assign(r.gains, r.gains + 32);
        hop.coefs.assign(r.coefficients, r.coefficients + 960);
        hops.push_back(std::move(hop));
    }
    return hops;
}

double largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    // Different lengths give infinity, which no tolerance accepts, so a missing or extra value
    // cannot pass unnoticed.
    double worst = a.size() == b.size() ? 0.0 : INFINITY;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - b[i]));
    }
    return worst;
}

void expectHopsNear(const std::vector<Hop>& a, const std::vector<Hop>& b, double tolerance, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t h = 0; h < a.size(); ++h) {
        EXPECT_NEAR(a[h].lsnr, b[h].lsnr, tolerance) << what << " hop " << h;
        EXPECT_LE(largestDifference(a[h].gains, b[h].gains), tolerance) << what << " gains, hop " << h;
        EXPECT_LE(largestDifference(a[h].coefs, b[h].coefs), tolerance) << what << " coefficients, hop " << h;
        EXPECT_LE(largestDifference(a[h].samples, b[h].samples), tolerance) << what << " samples, hop " << h;
    }
}

// Both weight files are built once for the suite and only read by the tests. They are plain
// pointers that the suite creates and deletes itself.
class HighModel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        seeded16_ = new Blob(testing::seededWeights(16));
        seeded32_ = new Blob(testing::seededWeights(32));
    }
    static void TearDownTestSuite() {
        delete seeded16_;
        delete seeded32_;
    }
    // Runs even after a failed or skipped test, so forced baseline kernels cannot leak into the
    // next one.
    void TearDown() override { forceBaselineKernels(false); }
    static Blob* seeded16_;
    static Blob* seeded32_;
};
Blob* HighModel::seeded16_ = nullptr;
Blob* HighModel::seeded32_ = nullptr;

TEST_F(HighModel, ZeroWeightsGiveTheirFixedOutputs) {
    for (int bits : {16, 32}) {
        // With all weights zero the input has no influence on these values, so each hop must give
        // the same lsnr, gains and coefficients for both file widths.
        Model model = makeModel(testing::zeroWeights(bits));
        const std::vector<Hop> hops = runHops(model.get(), goldenInput(5));
        for (const Hop& hop : hops) {
            EXPECT_FLOAT_EQ(hop.lsnr, 10.0f);
            for (float g : hop.gains) {
                EXPECT_FLOAT_EQ(g, 0.5f);
            }
            for (float c : hop.coefs) {
                EXPECT_EQ(c, 0.0f);
            }
        }
    }
}

TEST_F(HighModel, MatchesTheIndependentImplementation) {
    const std::string node = KAVRU_NODE_PROGRAM;
    // CMake's program search leaves a value ending in NOTFOUND when it finds nothing; the test is
    // then skipped, not failed.
    if (node.empty() || node.find("NOTFOUND") != std::string::npos) {
        GTEST_SKIP() << "node is not installed";
    }
    const std::string command = node + " " + KAVRU_HIGH_GOLDEN_SCRIPT + " 8";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[65536];
    size_t got;
    // Reads until the script closes its output. Its exit status is known only from `pclose`, which
    // is checked before the text is parsed, so a crash is reported as such and not as broken JSON.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        text.append(buffer, got);
    }
    ASSERT_EQ(pclose(pipe), 0) << command;
    const nlohmann::json golden = nlohmann::json::parse(text);
    std::vector<Hop> expected;
    for (const auto& h : golden.at("hops")) {
        expected.push_back({h.at("lsnr").get<float>(), h.at("gains").get<std::vector<float>>(),
                            h.at("coefs").get<std::vector<float>>(), h.at("samples").get<std::vector<float>>()});
    }
    ASSERT_EQ(expected.size(), 8u);
    // Has to be as many hops as the script was asked for, 8 in the command above.
    const std::vector<float> input = goldenInput(8);
    for (const Blob* blob : {seeded16_, seeded32_}) {
        for (bool baseline : {false, true}) {
            // Chosen before the model is created, as in the kernel comparison below. With two
            // files and two settings, four runs are held against one reference.
            forceBaselineKernels(baseline);
            Model model = makeModel(*blob);
            expectHopsNear(runHops(model.get(), input), expected, 1e-4,
                           blob == seeded16_ ? "16-bit file" : "32-bit file");
        }
    }
}

TEST_F(HighModel, FileWidthsAndKernelsAgree) {
    const std::vector<float> input = goldenInput(8);
    Model wide = makeModel(*seeded32_);
    Model narrow = makeModel(*seeded16_);
    const std::vector<Hop> reference = runHops(wide.get(), input);
    // Done before the AVX2 check, so the two file widths are compared on any machine, even where
    // the rest is skipped.
    expectHopsNear(runHops(narrow.get(), input), reference, 1e-6, "16 against 32 bits");

    if (!avx2Kernels()) {
        GTEST_SKIP() << "no AVX2 here";
    }
    for (const Blob* blob : {seeded16_, seeded32_}) {
        forceBaselineKernels(true);
        Model base = makeModel(*blob);
        // The baseline run is finished before the switch back, because the setting applies to the
        // whole process and not to one model.
        const std::vector<Hop> baseline = runHops(base.get(), input);
        forceBaselineKernels(false);
        Model fast = makeModel(*blob);
        expectHopsNear(runHops(fast.get(), input), baseline, 1e-5, "AVX2 against baseline");
    }
}

TEST_F(HighModel, CleanStageReturnsTheInputThreeHopsLater) {
    Model model = makeModel(*seeded16_);
    // Puts the limit for the clean stage at -50, low enough that the lsnr of this input stays
    // above it and neither gains nor coefficients are applied. What remains is analysis and
    // resynthesis, which must return the input.
    ASSERT_EQ(kavru_high_dsp_set_thresholds(model.get(), -100.0f, -50.0f, -50.0f), 0);
    const std::vector<float> input = goldenInput(10);
    std::vector<float> output(input.size());
    for (size_t at = 0; at < input.size(); at += 480) {
        ASSERT_EQ(kavru_high_process(model.get(), input.data() + at, output.data() + at), 0);
    }
    // Three hops of 480 samples are the model's delay, so output sample 1440 corresponds to input
    // sample 0.
    for (size_t n = 0; n < 1440; ++n) {
        EXPECT_LT(std::fabs(output[n]), 1e-7f) << n;
    }
    double worst = 0;
    for (size_t n = 1440; n < input.size(); ++n) {
        worst = std::max(worst, std::fabs(static_cast<double>(output[n]) - input[n - 1440]));
    }
    EXPECT_LT(worst, 1e-6);
}

TEST_F(HighModel, StagesFollowTheThresholds) {
    Model model = makeModel(*seeded16_);
    const struct {
        float floor, gains, df, lsnr;
        int stage;
    } cases[] = {
        {-15, 35, 35, -15.0f, 10}, {-15, 35, 35, 0.0f, 10}, {-15, 35, 35, 35.0f, 10}, {-15, 35, 35, -15.5f, 4},
        {-15, 35, 35, 35.5f, 0},   {-10, 30, 20, 25.0f, 2}, {-10, 30, 20, -12.0f, 4}, {-10, 30, 20, 31.0f, 0},
    };
    for (const auto& c : cases) {
        kavru_high_dsp_set_thresholds(model.get(), c.floor, c.gains, c.df);
        EXPECT_EQ(kavru_high_stages(model.get(), c.lsnr), c.stage) << c.lsnr;
    }
    EXPECT_EQ(kavru_high_stages(nullptr, 0.0f), -1);
    kavru_high_dsp_reset(model.get());
    EXPECT_EQ(kavru_high_stages(model.get(), 35.5f), 0);
}

TEST_F(HighModel, SilentHopsAreSkippedOnlyAfterFiveIdleHops) {
    Model model = makeModel(*seeded16_);
    const std::vector<float> loud = goldenInput(1);
    const std::vector<float> silence(480, 0.0f);
    float erb[32], spectral[192], out[480], gains[32] = {}, coefs[960] = {};
    // Default thresholds: digital silence is processed hop after hop.
    ASSERT_EQ(kavru_high_dsp_begin(model.get(), loud.data(), erb, spectral, out), 0);
    ASSERT_EQ(kavru_high_dsp_end(model.get(), gains, coefs, out, 0.0f), 0);
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(kavru_high_process(model.get(), silence.data(), out), 0) << i;
    }
    // Thresholds with a clean stage: stage 10, then three silent clean hops,
    // and the fourth silent hop comes out as zeros.
    kavru_high_dsp_set_thresholds(model.get(), -15.0f, 30.0f, 30.0f);
    ASSERT_EQ(kavru_high_dsp_begin(model.get(), loud.data(), erb, spectral, out), 0);
    ASSERT_EQ(kavru_high_dsp_end(model.get(), gains, coefs, out, 0.0f), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(kavru_high_dsp_begin(model.get(), silence.data(), erb, spectral, out), 0) << i;
        // 31 is above the limit of 30 set here, so each of these hops is a clean one.
        ASSERT_EQ(kavru_high_dsp_end(model.get(), gains, coefs, out, 31.0f), 0) << i;
    }
    // Filled with ones, so that the zeros checked below must have been written by the call.
    std::fill(out, out + 480, 1.0f);
    EXPECT_EQ(kavru_high_dsp_begin(model.get(), silence.data(), erb, spectral, out), 1);
    EXPECT_EQ(*std::max_element(out, out + 480), 0.0f);
    // The complete call reports a skipped hop with the same 1, which is not an error: only
    // negative values are.
    EXPECT_EQ(kavru_high_process(model.get(), silence.data(), out), 1);
    // Missing pieces.
    EXPECT_EQ(kavru_high_dsp_end(model.get(), nullptr, coefs, out, 0.0f), -1);
    EXPECT_EQ(kavru_high_dsp_end(model.get(), gains, nullptr, out, 0.0f), -1);
    EXPECT_EQ(kavru_high_dsp_end(model.get(), nullptr, nullptr, out, 31.0f), 0);
    EXPECT_EQ(kavru_high_process(model.get(), nullptr, out), -1);
}

TEST_F(HighModel, SharingInstanceStartsFreshAndInPlaceEqualsSeparate) {
    const std::vector<float> input = goldenInput(6);
    Model used = makeModel(*seeded16_);
    // Gives the first model six hops of history; the instance sharing with it must not inherit any
    // of it, which the tolerance of 0 below checks.
    runHops(used.get(), input);
    KavruHigh* shared = nullptr;
    ASSERT_EQ(kavru_high_create_sharing(used.get(), &shared), 0);
    Model sharing(shared, kavru_high_destroy);
    Model fresh = makeModel(*seeded16_);
    const std::vector<Hop> a = runHops(sharing.get(), input);
    const std::vector<Hop> b = runHops(fresh.get(), input);
    expectHopsNear(a, b, 0.0, "sharing against fresh");

    Model inPlace = makeModel(*seeded16_);
    std::vector<float> buffer = input;
    for (size_t at = 0; at < buffer.size(); at += 480) {
        // Input and output are the same buffer, so the model has to be done with reading a
        // sample's place before it writes there.
        ASSERT_EQ(kavru_high_process(inPlace.get(), buffer.data() + at, buffer.data() + at), 0);
    }
    std::vector<float> separate;
    for (const Hop& hop : b) {
        separate.insert(separate.end(), hop.samples.begin(), hop.samples.end());
    }
    EXPECT_EQ(buffer, separate);

    // A non-null marker that is never dereferenced: it shows that a failed creation sets the
    // pointer to null instead of leaving it untouched.
    KavruHigh* none = reinterpret_cast<KavruHigh*>(1);
    EXPECT_EQ(kavru_high_create_sharing(nullptr, &none), -1);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(kavru_high_create(nullptr, 0, &none), -1);
    EXPECT_EQ(kavru_high_reset(nullptr), -1);
}

}  // namespace
}  // namespace kavru::ns
