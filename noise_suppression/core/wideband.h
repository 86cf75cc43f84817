#pragma once
// Resampling of 10-ms frames at 8, 16 and 32 kHz (80, 160, 320 samples) to
// 480 samples at 48 kHz and back, with polyphase FIR filters.

#include <cstdint>

namespace kavru::ns {

struct WidebandState {
    uint32_t frameSize;  // 0 when cleared
    float upHistory[47];
    float downHistory[287];
    alignas(64) float work[480];
};

void widebandClear(WidebandState& state);

}  // namespace kavru::ns

extern "C" {
/* Builds both filters once per process. */
void kavru_ns_wideband_init(void);
/* 1 for 80, 160 and 320 samples, else 0. */
int kavru_ns_wideband_takes(int frames);
/* n samples in, 480 out; nothing for another n. */
void kavru_ns_wideband_up(kavru::ns::WidebandState* state, int n, const float* input, float* output);
/* 480 samples in, n out (clamped to 16-bit range); nothing for another n. */
void kavru_ns_wideband_down(kavru::ns::WidebandState* state, int n, const float* input, float* output);
}
