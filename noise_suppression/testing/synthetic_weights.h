#pragma once
// Weights files for tests and benchmarks: every tensor from a seeded rule
// (tools/vectors/high_golden.mjs implements the same rule), or all zeros.

#include <cstdint>
#include <functional>
#include <vector>

namespace kavru::ns::testing {

// Element `element` of tensor `tensor` in logical order (dense tensors as
// stored; matrices group by group, row by row). Every value is a multiple of
// a power of two that a half holds exactly.
float seededValue(int tensor, uint32_t element);
std::vector<float> seededTensor(int tensor);

// A weights file of 16 or 32 bits with the given values.
std::vector<uint8_t> buildWeightsFile(int bits, const std::function<float(int tensor, uint32_t element)>& value);
std::vector<uint8_t> seededWeights(int bits);
std::vector<uint8_t> zeroWeights(int bits);

// Where a tensor's data starts inside a file built above.
size_t tensorOffset(const std::vector<uint8_t>& file, int tensor);

}  // namespace kavru::ns::testing
