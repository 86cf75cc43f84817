#pragma once

#include "base/bytes/bytes.h"

#include <cstdint>
#include <span>
#include <stdexcept>

namespace kavru {

// libsodium could not start; nothing that needs randomness or keys can run.
class SodiumUnavailable : public std::runtime_error {
public:
    SodiumUnavailable() : std::runtime_error("libsodium did not start") {}
};

// Starts libsodium once per process (thread-safe); throws SodiumUnavailable.
void ensureSodium();

// Where every random byte comes from, injectable so tests are deterministic.
class RandomSource {
public:
    virtual ~RandomSource() = default;

    virtual void fill(std::span<uint8_t> out) = 0;
    // Uniform in [0, bound); 0 when bound is 0.
    virtual uint32_t uniform(uint32_t bound);
    // Uniform in [0, 1) with 53 bits of precision.
    double unit();
    Bytes bytes(std::size_t count);

    // The operating system's generator through libsodium.
    static RandomSource& system();
};

// A deterministic generator for tests (xoshiro256** seeded by splitmix64).
// Never for keys.
class SeededRandom final : public RandomSource {
public:
    explicit SeededRandom(uint64_t seed);
    void fill(std::span<uint8_t> out) override;
    uint64_t next();

private:
    uint64_t s_[4];
};

}  // namespace kavru
