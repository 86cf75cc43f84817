/*
 * Checks which weight files the high model accepts, which code each kind of damage gives, and how
 * the identity string follows from the bytes. Two synthetic files, with 16-bit and 32-bit
 * matrices, are built once and shared by the fixture's tests, so a test either changes a copy or
 * undoes its change. The check and the creation of a model must agree on the code for the same
 * bytes. Identities are compared with a digest computed by OpenSSL, and the engine's own SHA-256
 * is held to known digests.
 */
#include "noise_suppression/core/high.h"
#include "noise_suppression/core/high_weights.h"
#include "noise_suppression/testing/synthetic_weights.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace kavru::ns {
namespace {

using Blob = std::vector<uint8_t>;

// Writes the lowest byte first: 4224, which is 0x1080, becomes 80 10 00 00. The blob must already
// reach at + 4, as nothing grows it here.
void putU32(Blob& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
uint32_t getU32(const Blob& b, size_t at) {
    // The top byte is widened to unsigned before its shift; as a promoted int, a value of 128 or
    // more would run into the sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// Start of table entry t, after a 32-byte header. Within the 64 bytes the cases below use the name
// at 0, the kind at 40, three dimensions from 44, the data offset at 56 and the byte size at 60.
// Entry 63 ends at 4128, and the data begins at the next multiple of 64, 4160.
size_t entry(int t) {
    return 32 + static_cast<size_t>(t) * 64;
}

class WeightsFile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Built once for the suite because the files take several megabytes; the static pointers
        // own them until the teardown.
        file16_ = new Blob(testing::seededWeights(16));
        file32_ = new Blob(testing::seededWeights(32));
    }
    static void TearDownTestSuite() {
        delete file16_;
        delete file32_;
    }
    static Blob* file16_;
    static Blob* file32_;
};
Blob* WeightsFile::file16_ = nullptr;
Blob* WeightsFile::file32_ = nullptr;

TEST_F(WeightsFile, BothWidthsHaveTheirSizeAndPass) {
    EXPECT_EQ(file16_->size(), 4366016u);
    // Less than twice the 16-bit size, which would be 8732032: the header, the table and the
    // tensors stored as floats in both files do not grow.
    EXPECT_EQ(file32_->size(), 8541888u);
    EXPECT_EQ(kavru_high_weights_check(file16_->data(), file16_->size()), 0);
    EXPECT_EQ(kavru_high_weights_check(file32_->data(), file32_->size()), 0);
    EXPECT_EQ(kavru_high_weights_check(nullptr, 100), -1);
}

// One edit to a copy of the file chosen by `bits`, with the code that both the check and the
// creation must return. Code 0 marks an edit that leaves the file valid.
struct Corruption {
    const char* what;
    int bits;
    std::function<void(Blob&)> change;
    int code;
};

TEST_F(WeightsFile, EachCorruptionGivesItsCode) {
    const size_t half = 2 * 0;  // first element of a tensor
    const Corruption cases[] = {
        {"shorter than a header", 16, [](Blob& b) { b.resize(31); }, -14},
        {"magic", 16, [](Blob& b) { b[7] = '4'; }, -10},
        {"version", 16, [](Blob& b) { putU32(b, 8, 2); }, -11},
        {"bits", 16, [](Blob& b) { putU32(b, 12, 24); }, -12},
        {"total size", 16, [](Blob& b) { putU32(b, 24, getU32(b, 24) + 64); }, -14},
        {"last byte cut", 16, [](Blob& b) { b.pop_back(); }, -14},
        {"tensor count", 16, [](Blob& b) { putU32(b, 16, 63); }, -13},
        {"data offset", 16, [](Blob& b) { putU32(b, 20, 4224); }, -13},
        {"reserved", 16, [](Blob& b) { putU32(b, 28, 1); }, -13},
        {"cut inside the table, size patched", 16,
         [](Blob& b) {
             // The stored total is changed along with the length, so the plain size comparison
             // passes and a later check has to answer. 4000 lies inside the table, which ends at
             // 4128, and gives -13 instead of -14.
             b.resize(4000);
             putU32(b, 24, 4000);
         },
         -13},
        {"cut inside the data, size patched", 16,
         [](Blob& b) {
             // Here the table is whole, but its tensors reach past the 100000 bytes that are left.
             b.resize(100000);
             putU32(b, 24, 100000);
         },
         -14},
        {"cut at the data offset, size patched", 32,
         [](Blob& b) {
             b.resize(4160);
             putU32(b, 24, 4160);
         },
         -14},
        {"longer by a tensor's padding, size patched", 16,
         [](Blob& b) {
             // A stored total that matches the length is not enough: the length must also be what
             // the tensors add up to.
             b.resize(b.size() + 64);
             putU32(b, 24, static_cast<uint32_t>(b.size()));
         },
         -14},
        {"name", 16, [](Blob& b) { b[entry(0)] = 'E'; }, -13},
        {"stray byte after the name", 16, [](Blob& b) { b[entry(0) + 39] = 1; }, -13},
        {"kind", 16, [](Blob& b) { putU32(b, entry(3) + 40, 1); }, -13},
        {"large matrix as kind 3 in a 32-bit file", 32, [](Blob& b) { putU32(b, entry(19) + 40, 3); }, -13},
        {"large matrix as kind 2 in a 16-bit file", 16, [](Blob& b) { putU32(b, entry(19) + 40, 2); }, -13},
        {"d0", 16, [](Blob& b) { putU32(b, entry(17) + 44, 16); }, -13},
        {"d1", 16, [](Blob& b) { putU32(b, entry(5) + 48, 4); }, -13},
        {"d2", 16, [](Blob& b) { putU32(b, entry(63) + 52, 8); }, -13},
        {"offset not rounded up", 16, [](Blob& b) { putU32(b, entry(25) + 56, getU32(b, entry(24) + 56) + 4); }, -13},
        {"byte size", 16, [](Blob& b) { putU32(b, entry(24) + 60, 8); }, -13},
        {"subnormal half", 16,
         [&](Blob& b) {
             // The bytes 01 00 make the half 0x0001, with a zero exponent and a nonzero fraction.
             // Subnormals are refused in halves, while a 32-bit matrix may hold them, as a later
             // case shows.
             const size_t at = testing::tensorOffset(b, 19) + half;
             b[at] = 1;
             b[at + 1] = 0;
         },
         -15},
        {"infinite half", 16,
         [](Blob& b) {
             // Six bytes in is the fourth half of the tensor; 0x7c00 has all exponent bits set and
             // no fraction, which is infinity.
             const size_t at = testing::tensorOffset(b, 63) + 6;
             b[at] = 0x00;
             b[at + 1] = 0x7c;
         },
         -15},
        {"NaN half", 16,
         [](Blob& b) {
             // 0xfe01 has all exponent bits set and a nonzero fraction, so it is a NaN, here with
             // the sign bit set too.
             const size_t at = testing::tensorOffset(b, 52);
             b[at] = 0x01;
             b[at + 1] = 0xfe;
         },
         -15},
        {"infinite float in a dense tensor", 16, [](Blob& b) { putU32(b, testing::tensorOffset(b, 24), 0xff800000u); },
         -15},
        {"NaN float in a 32-bit matrix", 32,
         [](Blob& b) { putU32(b, testing::tensorOffset(b, 20) + 400, 0x7fc00000u); }, -15},
        {"subnormal float is a value like any other", 32, [](Blob& b) { putU32(b, testing::tensorOffset(b, 20), 1); },
         0},
        {"positive zero half", 16,
         [](Blob& b) { b[testing::tensorOffset(b, 19)] = 0, b[testing::tensorOffset(b, 19) + 1] = 0; }, 0},
        {"negative zero half", 16,
         [](Blob& b) {
             // 0x8000 is the sign bit alone. Zero shares its exponent with the subnormals, so the
             // check may not refuse by the exponent only.
             b[testing::tensorOffset(b, 19)] = 0;
             b[testing::tensorOffset(b, 19) + 1] = 0x80;
         },
         0},
    };
    for (const Corruption& c : cases) {
        Blob b = c.bits == 16 ? *file16_ : *file32_;
        c.change(b);
        EXPECT_EQ(kavru_high_weights_check(b.data(), b.size()), c.code) << c.what;
        // Starts as a non-null dummy so that the test notices whether a failed creation really
        // stores null; a pointer that began as null would prove nothing.
        KavruHigh* model = reinterpret_cast<KavruHigh*>(1);
        EXPECT_EQ(kavru_high_create(b.data(), b.size(), &model), c.code) << c.what;
        if (c.code == 0) {
            kavru_high_destroy(model);
        } else {
            EXPECT_EQ(model, nullptr) << c.what;
        }
    }
}

TEST_F(WeightsFile, SeededByteFlipsNeverCrash) {
    std::mt19937 random(20);
    // Changed in place to spare a thousand copies. The second XOR with the same mask restores the
    // byte, so flips do not add up and later tests find the file intact.
    Blob& b = *file16_;
    int passed = 0;
    for (int i = 0; i < 1000; ++i) {
        // Half of the flips hit the header and table, half the data.
        const size_t at = i % 2 == 0 ? random() % 4160 : 4160 + random() % (b.size() - 4160);
        const uint8_t mask = static_cast<uint8_t>(1u << (random() % 8));
        b[at] ^= mask;
        const int code = kavru_high_weights_check(b.data(), b.size());
        EXPECT_TRUE(code == 0 || (code <= -10 && code >= -15)) << "flip at " << at << " gave " << code;
        passed += code == 0;
        b[at] ^= mask;
    }
    // Some flips have to pass, for instance one in the low fraction bits of a normal weight. A
    // check that refused everything would meet the expectation in the loop but not this one.
    EXPECT_GT(passed, 0);
    EXPECT_EQ(kavru_high_weights_check(b.data(), b.size()), 0);
}

// The expected identity: 8 characters of prefix and 64 hexadecimal digits, 72 in all.
std::string independentIdentity(const Blob& b) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(b.data(), b.size(), digest);
    std::string text = "high-r1-";
    char hex[3];
    for (unsigned char byte : digest) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        text += hex;
    }
    return text;
}

TEST_F(WeightsFile, IdentityIsTheDigestOfEveryByteGapsIncluded) {
    char id[80];
    ASSERT_EQ(kavru_high_identity(file16_->data(), file16_->size(), id, sizeof id), 0);
    EXPECT_EQ(std::string(id), independentIdentity(*file16_));
    EXPECT_EQ(std::strlen(id), 72u);

    // Tensor 24 holds 4 bytes: 60 gap bytes follow it, read by no check.
    Blob changed = *file16_;
    // Byte 10 lies past the 4 bytes of data, inside the gap. XOR with a nonzero value is certain
    // to change it, so the file stays valid but must get another identity.
    changed[testing::tensorOffset(changed, 24) + 10] ^= 0x5a;
    ASSERT_EQ(kavru_high_weights_check(changed.data(), changed.size()), 0);
    char other[80];
    ASSERT_EQ(kavru_high_identity(changed.data(), changed.size(), other, sizeof other), 0);
    EXPECT_NE(std::string(other), std::string(id));
    EXPECT_EQ(std::string(other), independentIdentity(changed));

    // 72 characters need 73 bytes with the terminator, so a buffer of 72 is refused.
    EXPECT_EQ(kavru_high_identity(file16_->data(), file16_->size(), id, 72), -1);
    EXPECT_EQ(kavru_high_identity(nullptr, 0, id, sizeof id), -1);
    EXPECT_EQ(kavru_high_identity(file16_->data(), file16_->size(), nullptr, 80), -1);
}

// The longest input spans several of SHA-256's 64-byte blocks: 1000 bytes are 15 full blocks and
// 40 bytes more.
TEST(Sha256, KnownDigests) {
    const struct {
        std::string input;
        const char* hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    for (const auto& c : cases) {
        uint8_t digest[32];
        kavru_high_sha256(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size(), digest);
        std::string hex;
        char two[3];
        for (uint8_t byte : digest) {
            std::snprintf(two, sizeof two, "%02x", byte);
            hex += two;
        }
        EXPECT_EQ(hex, c.hex) << c.input.size();
    }
}

}  // namespace
}  // namespace kavru::ns
