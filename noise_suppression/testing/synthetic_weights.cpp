/*
 * Builds complete weights files in memory from a function that gives the value of each tensor
 * element. The layout comes from kHighTable: a 32-byte header, one 64-byte entry per tensor, then
 * the tensor data from KAVRU_HIGH_DATA_OFFSET on. The seeded generator keeps its values within
 * what toHalf() converts exactly, so 16-bit and 32-bit files hold the same numbers.
 */
#include "noise_suppression/testing/synthetic_weights.h"

#include "noise_suppression/core/high_weights.h"

#include <cmath>
#include <cstring>

namespace kavru::ns::testing {

namespace {

void putU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint16_t toHalf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    if ((bits & 0x7fffffffu) == 0) {
        return sign;
    }
    // Exact for the values the builders use (normal halves).
    const int exponent = static_cast<int>((bits >> 23) & 0xff) - 127 + 15;
    // The low 13 mantissa bits are cut off, not rounded. For 1.5 the exponent becomes 127 - 127 +
    // 15 = 15 and the mantissa 0x200, giving 0x3e00.
    const uint32_t mantissa = (bits >> 13) & 0x3ffu;
    return static_cast<uint16_t>(sign | (exponent << 10) | mantissa);
}

int shiftOf(const TensorLayout& layout) {
    if (layout.kind != TensorKind::dense) {
        return layout.d2 >= 64 ? 3 : 2;
    }
    return layout.d2 >= 160 ? 3 : 1;
}

}  // namespace

float seededValue(int tensor, uint32_t element) {
    // One LCG per tensor, stepped to the element.
    uint32_t state = static_cast<uint32_t>(tensor + 1) * 2654435761u;
    // Element 0 already sees one step, so the cost grows with the index; seededTensor() carries
    // the state along instead and must keep the same arithmetic.
    for (uint32_t i = 0; i <= element; ++i) {
        state = state * 1664525u + 1013904223u;
    }
    int k = static_cast<int>((state >> 16) % 4095u) - 2047;
    // k lies in -2047..2047, which fits a half's 11 significant bits. With the largest shift, 15,
    // k = 1 would be 2^-15, too small for a normal half; after this step the smallest nonzero size
    // is 16 * 2^-15 = 2^-11.
    if (k > -16 && k < 16) {
        k = 0;
    }
    return std::ldexp(static_cast<float>(k), -(12 + shiftOf(kHighTable[tensor])));
}

std::vector<float> seededTensor(int tensor) {
    const uint32_t count = kHighTable[tensor].count();
    std::vector<float> values(count);
    uint32_t state = static_cast<uint32_t>(tensor + 1) * 2654435761u;
    const int shift = 12 + shiftOf(kHighTable[tensor]);
    for (uint32_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        int k = static_cast<int>((state >> 16) % 4095u) - 2047;
        if (k > -16 && k < 16) {
            k = 0;
        }
        values[i] = std::ldexp(static_cast<float>(k), -shift);
    }
    return values;
}

std::vector<uint8_t> buildWeightsFile(int bits, const std::function<float(int, uint32_t)>& value) {
    const size_t total = bits == 16 ? kHighFileSize16 : kHighFileSize32;
    std::vector<uint8_t> out(total, 0);
    std::memcpy(out.data(), "KavruDF3", 8);
    putU32(out, 8, 1);
    putU32(out, 12, static_cast<uint32_t>(bits));
    putU32(out, 16, KAVRU_HIGH_TENSOR_COUNT);
    putU32(out, 20, KAVRU_HIGH_DATA_OFFSET);
    putU32(out, 24, static_cast<uint32_t>(total));
    size_t running = 0;
    for (int t = 0; t < KAVRU_HIGH_TENSOR_COUNT; ++t) {
        const TensorLayout& layout = kHighTable[t];
        const size_t entry = 32 + static_cast<size_t>(t) * 64;
        // The name is copied without its terminator; the zero-filled buffer supplies the padding.
        // It has 40 bytes before the kind field, which would overwrite a longer name.
        std::memcpy(out.data() + entry, layout.name, std::strlen(layout.name));
        const bool matrix = layout.kind != TensorKind::dense;
        const bool halves = layout.kind == TensorKind::tiled16 && bits == 16;
        const uint32_t kind =
            layout.kind == TensorKind::tiled16 && bits == 32 ? 2u : static_cast<uint32_t>(layout.kind);
        putU32(out, entry + 40, kind);
        putU32(out, entry + 44, layout.d0);
        putU32(out, entry + 48, layout.d1);
        putU32(out, entry + 52, layout.d2);
        const size_t size = static_cast<size_t>(layout.count()) * (halves ? 2 : 4);
        putU32(out, entry + 56, static_cast<uint32_t>(running));
        putU32(out, entry + 60, static_cast<uint32_t>(size));
        uint8_t* data = out.data() + KAVRU_HIGH_DATA_OFFSET + running;
        const uint32_t perGroup = layout.d1 * layout.d2;
        for (uint32_t i = 0; i < layout.count(); ++i) {
            const float v = value(t, i);
            size_t at = i;
            if (matrix) {
                // With d1 = 3 and d2 = 4 a group has 12 elements, so i = 17 is group 1, row 1,
                // column 1; tiledIndex() then gives the place within the group.
                const uint32_t g = i / perGroup, r = (i % perGroup) / layout.d2, c = i % layout.d2;
                at = g * perGroup + tiledIndex(r, c, layout.d2, halves);
            }
            if (halves) {
                const uint16_t h = toHalf(v);
                std::memcpy(data + 2 * at, &h, 2);
            } else {
                std::memcpy(data + 4 * at, &v, 4);
            }
        }
        // The next tensor starts at a multiple of 64 bytes: a size of 100 advances by 128, one of
        // 128 by 128. The entry keeps the unpadded size.
        running += (size + 63) & ~static_cast<size_t>(63);
    }
    return out;
}

std::vector<uint8_t> seededWeights(int bits) {
    std::vector<std::vector<float>> tensors;
    for (int t = 0; t < KAVRU_HIGH_TENSOR_COUNT; ++t) {
        tensors.push_back(seededTensor(t));
    }
    return buildWeightsFile(bits, [&](int t, uint32_t i) { return tensors[t][i]; });
}

std::vector<uint8_t> zeroWeights(int bits) {
    return buildWeightsFile(bits, [](int, uint32_t) { return 0.0f; });
}

size_t tensorOffset(const std::vector<uint8_t>& file, int tensor) {
    const size_t entry = 32 + static_cast<size_t>(tensor) * 64 + 56;
    // Reads back the little-endian offset stored at byte 56 of the entry. The top byte is widened
    // first, because shifting 0x80 by 24 as an int would reach the sign bit.
    return KAVRU_HIGH_DATA_OFFSET +
           (file[entry] | file[entry + 1] << 8 | file[entry + 2] << 16 | static_cast<size_t>(file[entry + 3]) << 24);
}

}  // namespace kavru::ns::testing
