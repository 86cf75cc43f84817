/*
 * Gives the crypto tests their vector locations, JSON loading and hex decoding. Directories come
 * from an environment variable first, then a compile-time default, then a relative path that
 * depends on the working directory. A file that cannot be opened or parsed, or bad hex text,
 * throws, so broken vectors stop a test instead of passing as empty data.
 */
#pragma once

#include "base/bytes/bytes.h"
#include "base/bytes/encoding.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace kavru::crypto::test {

inline std::string sharedDir() {
    const char* dir = std::getenv("KAVRU_SHARED_DIR");
#ifdef KAVRU_SHARED_DEFAULT
    return dir ? dir : KAVRU_SHARED_DEFAULT;
#else
    return dir ? dir : "../shared";
#endif
}

inline std::string goldenDir() {
    const char* dir = std::getenv("KAVRU_CRYPTO_GOLDEN_DIR");
#ifdef KAVRU_CRYPTO_GOLDEN_DEFAULT
    return dir ? dir : KAVRU_CRYPTO_GOLDEN_DEFAULT;
#else
    return dir ? dir : "tests/unit/crypto/golden";
#endif
}

inline nlohmann::json readJson(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    return nlohmann::json::parse(in);
}

inline nlohmann::json wycheproof(const std::string& name) {
    return readJson(sharedDir() + "/vectors/wycheproof/" + name);
}

inline Bytes hex(const std::string& text) {
    auto b = fromHex(text);
    if (!b) throw std::runtime_error("bad hex in vector");
    return *b;
}

inline Bytes hexOf(const nlohmann::json& j) {
    return hex(j.get<std::string>());
}

inline bool hasFlag(const nlohmann::json& test, const std::string& flag) {
    // The key is looked up first because reading a missing key from a const json object is
    // undefined behaviour.
    if (!test.contains("flags")) return false;
    for (const auto& f : test["flags"])
        if (f.get<std::string>() == flag) return true;
    return false;
}

}  // namespace kavru::crypto::test
