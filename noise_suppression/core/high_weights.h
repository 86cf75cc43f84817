#pragma once
// The high model's weights file: a 32-byte header, a table of 64 tensor
// entries and the tensor data, in 16-bit or 32-bit precision.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KAVRU_HIGH_TENSOR_COUNT 64
#define KAVRU_HIGH_DATA_OFFSET 4160u
#define KAVRU_HIGH_IDENTITY_CAPACITY 73u

/* The loaded form: where each tensor lies inside one copy of the data part,
 * and the file's precision (16 or 32), which selects the 16-bit path of every
 * large matrix. */
typedef struct KavruHighWeights {
    const void* tensors[KAVRU_HIGH_TENSOR_COUNT];
    uint32_t bits;
} KavruHighWeights;

/* 0 when the blob is a valid weights file, else the first error found:
 * -1 no blob, -10 magic, -11 version, -12 bits, -13 layout, -14 size,
 * -15 a value that is infinite, not a number or a subnormal half. */
int kavru_high_weights_check(const uint8_t* blob, size_t length);
/* The size of the data part (total size - 4160) of a checked blob. */
size_t kavru_high_weights_data_size(const uint8_t* blob);
/* Copies the data part of a checked blob into `destination` (64-byte
 * aligned, data size bytes) and fills `weights`. */
void kavru_high_weights_load(const uint8_t* blob, void* destination, KavruHighWeights* weights);
/* "high-r1-" and the lowercase hex SHA-256 of all `length` bytes, with its
 * terminating zero; -1 when an argument is missing or capacity < 73. */
int kavru_high_identity(const uint8_t* blob, size_t length, char* out, size_t capacity);
/* SHA-256 of `length` bytes into 32 bytes. */
void kavru_high_sha256(const uint8_t* data, size_t length, uint8_t digest[32]);

#ifdef __cplusplus
}  // extern "C"

namespace kavru::ns {

enum class TensorKind : uint32_t { dense = 1, tiled32 = 2, tiled16 = 3 };

struct TensorLayout {
    const char* name;
    TensorKind kind;  // the built-in kind: tiled16 names the large matrices
    uint32_t d0, d1, d2;
    uint32_t count() const { return d0 * d1 * d2; }
};

// The 64 tensors in file order.
extern const TensorLayout kHighTable[KAVRU_HIGH_TENSOR_COUNT];

// Sizes of the two file widths.
inline constexpr size_t kHighFileSize16 = 4366016;
inline constexpr size_t kHighFileSize32 = 8541888;

// The offset of element (row, col) of one group inside a tiled matrix of
// `cols` columns: 4 x 4 tiles of floats (32-bit) or 4 x 8 tiles of halves.
inline size_t tiledIndex(uint32_t row, uint32_t col, uint32_t cols, bool halves) {
    const uint32_t tw = halves ? 8 : 4;
    const size_t tile = static_cast<size_t>(row / 4) * (cols / tw) + col / tw;
    return tile * 4 * tw + (row % 4) * tw + col % tw;
}

}  // namespace kavru::ns
#endif
