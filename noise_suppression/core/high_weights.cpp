/*
 * Describes, validates and loads the binary weights file, and derives a printable identity from
 * its hash. kHighTable is the single description of the expected tensors, and the check compares
 * every table entry of a blob with it. Size query and load read header and entries without testing
 * them, so they may only follow a check that returned 0. Loading copies the data part and turns
 * the stored offsets into pointers, which the network then picks by table position.
 */
#include "noise_suppression/core/high_weights.h"

#include <sodium.h>

#include <cstring>

namespace kavru::ns {

namespace {
constexpr TensorKind D = TensorKind::dense;
constexpr TensorKind T = TensorKind::tiled32;
// Marks the matrices whose storage follows the file's width: halves in a 16-bit file, tiled32
// floats in a 32-bit one. D and T tensors are floats in both.
constexpr TensorKind H = TensorKind::tiled16;
}  // namespace

// The position is the contract: the network asks for tensors by number, and offsets in the file
// follow this order. Moving a row breaks both. For matrices the three sizes are groups, rows and
// columns, so row 17 holds 32 x 16 x 96 = 49152 values.
const TensorLayout kHighTable[KAVRU_HIGH_TENSOR_COUNT] = {
    {"enc.erb_conv0.taps", D, 1, 9, 64},
    {"enc.erb_conv0.bias", D, 1, 1, 64},
    {"enc.erb_conv1.dw", D, 1, 3, 64},
    {"enc.erb_conv1.pw", T, 1, 64, 64},
    {"enc.erb_conv1.bias", D, 1, 1, 64},
    {"enc.erb_conv2.dw", D, 1, 3, 64},
    {"enc.erb_conv2.pw", T, 1, 64, 64},
    {"enc.erb_conv2.bias", D, 1, 1, 64},
    {"enc.erb_conv3.dw", D, 1, 3, 64},
    {"enc.erb_conv3.pw", T, 1, 64, 64},
    {"enc.erb_conv3.bias", D, 1, 1, 64},
    {"enc.df_conv0.taps", D, 1, 9, 64},
    {"enc.df_conv0.pw", T, 1, 64, 64},
    {"enc.df_conv0.bias", D, 1, 1, 64},
    {"enc.df_conv1.dw", D, 1, 3, 64},
    {"enc.df_conv1.pw", T, 1, 64, 64},
    {"enc.df_conv1.bias", D, 1, 1, 64},
    {"enc.df_fc_emb", H, 32, 16, 96},
    {"enc.emb_gru.linear_in", H, 16, 16, 32},
    {"enc.emb_gru.w", H, 1, 768, 256},
    {"enc.emb_gru.r", H, 1, 768, 256},
    {"enc.emb_gru.b", D, 1, 2, 768},
    {"enc.emb_gru.linear_out", H, 16, 32, 16},
    {"enc.lsnr_fc.w", D, 1, 1, 512},
    {"enc.lsnr_fc.bias", D, 1, 1, 1},
    {"erb.emb_gru.linear_in", H, 16, 16, 32},
    {"erb.emb_gru.0.w", H, 1, 768, 256},
    {"erb.emb_gru.0.r", H, 1, 768, 256},
    {"erb.emb_gru.0.b", D, 1, 2, 768},
    {"erb.emb_gru.1.w", H, 1, 768, 256},
    {"erb.emb_gru.1.r", H, 1, 768, 256},
    {"erb.emb_gru.1.b", D, 1, 2, 768},
    {"erb.emb_gru.linear_out", H, 16, 32, 16},
    {"erb.conv3p.scale", D, 1, 1, 64},
    {"erb.conv3p.bias", D, 1, 1, 64},
    {"erb.convt3.dw", D, 1, 3, 64},
    {"erb.convt3.pw", T, 1, 64, 64},
    {"erb.convt3.bias", D, 1, 1, 64},
    {"erb.conv2p.scale", D, 1, 1, 64},
    {"erb.conv2p.bias", D, 1, 1, 64},
    {"erb.convt2.dw", D, 1, 3, 64},
    {"erb.convt2.pw", T, 1, 64, 64},
    {"erb.convt2.bias", D, 1, 1, 64},
    {"erb.conv1p.scale", D, 1, 1, 64},
    {"erb.conv1p.bias", D, 1, 1, 64},
    {"erb.convt1.dw", D, 1, 3, 64},
    {"erb.convt1.pw", T, 1, 64, 64},
    {"erb.convt1.bias", D, 1, 1, 64},
    {"erb.conv0p.scale", D, 1, 1, 64},
    {"erb.conv0p.bias", D, 1, 1, 64},
    {"erb.conv0_out.taps", D, 1, 3, 64},
    {"erb.conv0_out.bias", D, 1, 1, 1},
    {"df.df_gru.linear_in", H, 8, 32, 64},
    {"df.df_gru.0.w", H, 1, 768, 256},
    {"df.df_gru.0.r", H, 1, 768, 256},
    {"df.df_gru.0.b", D, 1, 2, 768},
    {"df.df_gru.1.w", H, 1, 768, 256},
    {"df.df_gru.1.r", H, 1, 768, 256},
    {"df.df_gru.1.b", D, 1, 2, 768},
    {"df.df_skip", H, 16, 16, 32},
    {"df.df_convp.taps", D, 1, 10, 160},
    {"df.df_convp.pw", D, 1, 10, 10},
    {"df.df_convp.bias", D, 1, 1, 10},
    {"df.df_out", H, 16, 60, 16},
};

namespace {

// Header and table take 32 + 64 * 64 = 4128 bytes; the next multiple of 64 is 4160, the data
// offset.
constexpr size_t kHeaderSize = 32;
constexpr size_t kEntrySize = 64;
constexpr size_t kNameSize = 40;

uint32_t readU32(const uint8_t* p) {
    // Little-endian from single bytes, so neither the host's byte order nor the alignment of p
    // matters. The casts come before the shifts because a byte promoted to int could overflow when
    // shifted by 24.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

size_t roundUp64(size_t n) {
    // 64 stays 64, 65 becomes 128, 0 stays 0.
    return (n + 63) & ~static_cast<size_t>(63);
}

const uint8_t* entryAt(const uint8_t* blob, int index) {
    return blob + kHeaderSize + static_cast<size_t>(index) * kEntrySize;
}

bool halvesAreFinite(const uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint16_t h = static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
        const uint16_t exponent = h & 0x7c00;
        // An exponent of all ones is infinity or not a number. A zero exponent with a nonzero
        // fraction is a subnormal; zero itself, of either sign, passes.
        if (exponent == 0x7c00 || (exponent == 0 && (h & 0x03ff) != 0)) {
            return false;
        }
    }
    return true;
}

bool floatsAreFinite(const uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Unlike the test for halves, this one lets subnormals through.
        if ((readU32(data + 4 * i) & 0x7f800000u) == 0x7f800000u) {
            return false;
        }
    }
    return true;
}

}  // namespace

}  // namespace kavru::ns

using namespace kavru::ns;

// The order of the tests matters: each one makes the reads of the next ones legal, and the caller
// gets the code of the first failure.
extern "C" int kavru_high_weights_check(const uint8_t* blob, size_t length) {
    if (!blob) {
        return -1;
    }
    if (length < kHeaderSize) {
        return -14;
    }
    if (std::memcmp(blob, "KavruDF3", 8) != 0) {
        return -10;
    }
    if (readU32(blob + 8) != 1) {
        return -11;
    }
    const uint32_t bits = readU32(blob + 12);
    if (bits != 16 && bits != 32) {
        return -12;
    }
    if (readU32(blob + 24) != length) {
        return -14;
    }
    // The length test here is what allows the loop below to read all 64 entries, as the table ends
    // before the data offset.
    if (readU32(blob + 16) != KAVRU_HIGH_TENSOR_COUNT || readU32(blob + 20) != KAVRU_HIGH_DATA_OFFSET ||
        length < KAVRU_HIGH_DATA_OFFSET || readU32(blob + 28) != 0) {
        return -13;
    }
    // The offset the next tensor must have, counted from the start of the data part. Tensors must
    // follow each other with no gap but the padding to 64 bytes.
    size_t running = 0;
    for (int i = 0; i < KAVRU_HIGH_TENSOR_COUNT; ++i) {
        const TensorLayout& layout = kHighTable[i];
        const uint8_t* entry = entryAt(blob, i);
        const size_t nameLength = std::strlen(layout.name);
        if (std::memcmp(entry, layout.name, nameLength) != 0) {
            return -13;
        }
        // The rest of the 40-byte field must be zero; otherwise a longer name that starts with the
        // expected one would match.
        for (size_t b = nameLength; b < kNameSize; ++b) {
            if (entry[b] != 0) {
                return -13;
            }
        }
        const bool halves = layout.kind == TensorKind::tiled16 && bits == 16;
        uint32_t expectedKind = static_cast<uint32_t>(layout.kind);
        if (layout.kind == TensorKind::tiled16 && bits == 32) {
            expectedKind = static_cast<uint32_t>(TensorKind::tiled32);
        }
        if (readU32(entry + 40) != expectedKind || readU32(entry + 44) != layout.d0 ||
            readU32(entry + 48) != layout.d1 || readU32(entry + 52) != layout.d2) {
            return -13;
        }
        const size_t size = static_cast<size_t>(layout.count()) * (halves ? 2 : 4);
        // The entry holds the size without padding, while the offset moves on by the padded size.
        // A single float has size 4 but moves the next tensor by 64.
        if (readU32(entry + 56) != running || readU32(entry + 60) != size) {
            return -13;
        }
        running += roundUp64(size);
    }
    // The padding after the last tensor counts as well. Once this holds, every tensor lies inside
    // the blob, so the value scan below needs no bounds test.
    if (length != KAVRU_HIGH_DATA_OFFSET + running) {
        return -14;
    }
    for (int i = 0; i < KAVRU_HIGH_TENSOR_COUNT; ++i) {
        const TensorLayout& layout = kHighTable[i];
        const uint8_t* entry = entryAt(blob, i);
        const uint8_t* data = blob + KAVRU_HIGH_DATA_OFFSET + readU32(entry + 56);
        const bool halves = layout.kind == TensorKind::tiled16 && bits == 16;
        if (!(halves ? halvesAreFinite(data, layout.count()) : floatsAreFinite(data, layout.count()))) {
            return -15;
        }
    }
    return 0;
}

extern "C" size_t kavru_high_weights_data_size(const uint8_t* blob) {
    // The subtraction would wrap around for a total below 4160, which the check rules out.
    return readU32(blob + 24) - KAVRU_HIGH_DATA_OFFSET;
}

extern "C" void kavru_high_weights_load(const uint8_t* blob, void* destination, KavruHighWeights* weights) {
    auto* dst = static_cast<uint8_t*>(destination);
    std::memcpy(dst, blob + KAVRU_HIGH_DATA_OFFSET, kavru_high_weights_data_size(blob));
    for (int i = 0; i < KAVRU_HIGH_TENSOR_COUNT; ++i) {
        // The pointers lead into the destination, which must therefore outlive `weights`; the blob
        // is no longer needed afterwards. Offsets are multiples of 64, so a 64-byte aligned
        // destination aligns every tensor alike.
        weights->tensors[i] = dst + readU32(entryAt(blob, i) + 56);
    }
    weights->bits = readU32(blob + 12);
}

extern "C" void kavru_high_sha256(const uint8_t* data, size_t length, uint8_t digest[32]) {
    crypto_hash_sha256(digest, data, length);
}

extern "C" int kavru_high_identity(const uint8_t* blob, size_t length, char* out, size_t capacity) {
    if (!blob || !out || capacity < KAVRU_HIGH_IDENTITY_CAPACITY) {
        return -1;
    }
    uint8_t digest[32];
    kavru_high_sha256(blob, length, digest);
    static const char kHex[] = "0123456789abcdef";
    // 8 characters of prefix, 64 hex digits and the zero make 73 bytes. The high half of each
    // digest byte comes first: 0xa5 gives "a5".
    std::memcpy(out, "high-r1-", 8);
    for (int i = 0; i < 32; ++i) {
        out[8 + 2 * i] = kHex[digest[i] >> 4];
        out[9 + 2 * i] = kHex[digest[i] & 15];
    }
    out[72] = '\0';
    return 0;
}
