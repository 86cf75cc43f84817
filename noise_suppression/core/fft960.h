#pragma once
// The 960-point real transforms that both suppression levels use. The plans
// are made once per process (the planner is not thread-safe) and run with
// the new-array calls, so every buffer must be 64-byte aligned.

namespace kavru::ns {

// The analysis and synthesis window of both levels:
// w[n] = sin(pi/2 sin^2(pi (n + 0.5) / 960)), so w[n]^2 + w[n + 480]^2 = 1.
const float* window960();

// Builds the plans; safe to call from any thread, any number of times.
void prepareFft960();
// spectrum[2k], spectrum[2k + 1] = sum over n of in[n] e^(-2 pi i kn / 960),
// k = 0..480, unscaled. `in` is left unchanged.
void fft960Forward(const float* in, float* spectrum);
// out[n] = real part of sum over the 960 bins (the upper half the conjugate
// of the lower) of Y[k] e^(2 pi i kn / 960), unscaled. `spectrum` (481
// complex bins) is used as scratch and destroyed.
void fft960Inverse(float* spectrum, float* out);

}  // namespace kavru::ns
