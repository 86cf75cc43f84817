#pragma once
// The medium level: a single-channel spectral noise suppressor on 480-sample
// frames at 48 kHz in 16-bit scale, processed in place with 10 ms latency.
// Minimum-statistics noise estimate over about one second, decision-directed
// a-priori SNR and a Wiener gain floored at -20 dB. Until the estimate has
// seen its whole second, frames pass unchanged (still 10 ms late): a guess
// made from speech would hold the speech down.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KavruMedium KavruMedium;

int kavru_medium_frame_size(void);
/* Bytes of one state (64-byte aligned by the caller). */
size_t kavru_medium_state_size(void);
/* Makes `state` fresh; 0. */
int kavru_medium_init(KavruMedium* state);
/* The signal memories fresh, the noise estimate kept (a state without one
 * goes on learning it); 0. */
int kavru_medium_restart(KavruMedium* state);
/* Filters one frame in place. */
void kavru_medium_process_frame(KavruMedium* state, float* frame);

#ifdef __cplusplus
}
#endif
