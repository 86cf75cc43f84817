/*
 * Supplies random bytes and numbers from libsodium or from a seeded generator. The base class
 * derives uniform, unit and bytes from fill, so a new source only has to implement that; the
 * libsodium source also replaces uniform with the library's own.
 */
#include "base/random/random_source.h"

#include <sodium.h>

#include <cstring>
#include <mutex>

namespace kavru {
namespace {

class SodiumRandom final : public RandomSource {
public:
    void fill(std::span<uint8_t> out) override {
        if (!out.empty()) {
            randombytes_buf(out.data(), out.size());
        }
    }
    uint32_t uniform(uint32_t bound) override { return bound == 0 ? 0 : randombytes_uniform(bound); }
};

uint64_t rotl(uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

}  // namespace

void ensureSodium() {
    static std::once_flag once;
    static bool ready = false;
    // The outcome is kept, so after a failed start each later call throws without trying again. A
    // result of 1 means libsodium was already running and counts as success.
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    if (!ready) {
        throw SodiumUnavailable();
    }
}

uint32_t RandomSource::uniform(uint32_t bound) {
    if (bound < 2) {
        return 0;
    }
    // Rejection sampling keeps the result unbiased.
    const uint32_t limit = static_cast<uint32_t>(-bound) % bound;
    // The limit is 2^32 mod bound. For bound 10 it is 6: dropping 0 to 5 leaves 4294967290 values,
    // a multiple of 10, so each remainder is equally likely.
    for (;;) {
        uint32_t r = 0;
        fill(std::span<uint8_t>(reinterpret_cast<uint8_t*>(&r), sizeof r));
        if (r >= limit) {
            return r % bound;
        }
    }
}

double RandomSource::unit() {
    uint64_t r = 0;
    fill(std::span<uint8_t>(reinterpret_cast<uint8_t*>(&r), sizeof r));
    // Keeps the top 53 bits, which a double holds exactly; the largest, 2^53 - 1, scales to just
    // below 1.
    return static_cast<double>(r >> 11) * 0x1.0p-53;
}

Bytes RandomSource::bytes(std::size_t count) {
    Bytes out(count);
    fill(out);
    return out;
}

RandomSource& RandomSource::system() {
    ensureSodium();
    static SodiumRandom source;
    return source;
}

SeededRandom::SeededRandom(uint64_t seed) {
    for (auto& word : s_) {
        seed += 0x9e3779b97f4a7c15ULL;
        uint64_t z = seed;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        word = z ^ (z >> 31);
    }
}

uint64_t SeededRandom::next() {
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

void SeededRandom::fill(std::span<uint8_t> out) {
    std::size_t i = 0;
    while (i < out.size()) {
        const uint64_t word = next();
        const std::size_t n = std::min<std::size_t>(8, out.size() - i);
        // Unused bytes of the last word are dropped, so two fills of 4 bytes advance the generator
        // twice, but one fill of 8 only once.
        std::memcpy(out.data() + i, &word, n);
        i += n;
    }
}

}  // namespace kavru
