#pragma once
// The high level: a deep-filtering speech enhancer on 48 kHz audio in hops
// of 480 samples (samples in the range +-1).

#include "noise_suppression/core/high_weights.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KavruHigh KavruHigh;

#define KAVRU_HIGH_STAGE_GAINS 2
#define KAVRU_HIGH_STAGE_NOISE 4
#define KAVRU_HIGH_STAGE_DEEP_FILTER 8

/* 0 with a fresh instance that owns a copy of the weights; -1 no blob or no
 * `out`, -2 out of memory, or the weights check's error. */
int kavru_high_create(const uint8_t* blob, size_t length, KavruHigh** out);
/* A fresh instance reading `source`'s weights; must not outlive it. */
int kavru_high_create_sharing(const KavruHigh* source, KavruHigh** out);
void kavru_high_destroy(KavruHigh* instance);
/* Fresh state; the thresholds stay. */
int kavru_high_reset(KavruHigh* instance);
/* One hop; `output` may be `input`. 1 for a hop skipped as silent (zeros). */
int kavru_high_process(KavruHigh* instance, const float* input, float* output);

int kavru_high_dsp_reset(KavruHigh* instance);
int kavru_high_dsp_set_thresholds(KavruHigh* instance, float noise_floor, float gains_ceiling, float df_ceiling);
int kavru_high_dsp_begin(KavruHigh* instance, const float* input, float* erb_features, float* spectral_features,
                         float* output);
int kavru_high_stages(const KavruHigh* instance, float lsnr);
int kavru_high_dsp_end(KavruHigh* instance, const float* gains, const float* coefficients, float* output, float lsnr);

#ifdef __cplusplus
}  // extern "C"

namespace kavru::ns {

// What the network produced in the instance's last processed hop.
struct HighHopResult {
    float lsnr;
    const float* gains;         // 32
    const float* coefficients;  // 960
};
HighHopResult highLastHop(const KavruHigh* instance);

}  // namespace kavru::ns
#endif
