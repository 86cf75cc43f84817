// Frames sealed by the independent generator open here to the same bytes;
// under another key they are dropped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/media_room/frame_cryptor.h"

using namespace kavru;
using namespace kavru::media_room;

namespace {

// Two hex digits make one byte, so "0aff" gives 0x0a and 0xff. The bound i + 1 drops an odd last
// digit, and std::stoi throws on a pair it cannot read as a number.
Bytes frameGoldenHex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// The environment variable wins over the built-in folder. When the file cannot be opened, parse
// gets no text and throws, so the test fails instead of passing over nothing.
nlohmann::json frameGoldenFile() {
    const char* dir = std::getenv("KAVRU_CRYPTO_GOLDEN_DIR");
    std::ifstream in(std::string(dir ? dir : KAVRU_CRYPTO_GOLDEN_DEFAULT) + "/media_frames.json");
    return nlohmann::json::parse(in);
}

}  // namespace

TEST(FrameGoldenTest, GeneratedFramesOpenToTheirBytes) {
    const auto golden = frameGoldenFile();
    // Without this floor an empty list would skip the loop and the test would pass.
    ASSERT_GE(golden.at("frames").size(), 7u);
    for (const auto& row : golden.at("frames")) {
        const std::string name = row.at("name");
        const FrameCodec codec = row.at("codec") == "opus" ? FrameCodec::Opus : FrameCodec::Vp8;
        // The index is derived here and compared with the generator's, so both sides must map a
        // key version alike.
        const int keyIndex = frameKeyIndexFor(row.at("keyVersion").get<uint64_t>());
        EXPECT_EQ(keyIndex, row.at("keyIndex").get<int>()) << name;
        const Bytes sealed = frameGoldenHex(row.at("sealed"));

        FrameKeyProvider keys;
        keys.setKey(SecureBytes::adopt(frameGoldenHex(row.at("key"))), keyIndex, "alice");
        FrameCryptor receiver(keys, "alice");
        const FrameResult opened = receiver.decrypt(codec, sealed);
        ASSERT_TRUE(opened.ok()) << name;
        EXPECT_EQ(opened.frame, frameGoldenHex(row.at("frame"))) << name;

        Bytes otherKey = frameGoldenHex(row.at("key"));
        // One flipped bit keeps the key's length. Index and identity stay the same too, so a key
        // is still found and the outcome must be FailedToOpen, not NoKey.
        otherKey[0] ^= 1;
        FrameKeyProvider otherKeys;
        otherKeys.setKey(SecureBytes::adopt(std::move(otherKey)), keyIndex, "alice");
        FrameCryptor stranger(otherKeys, "alice");
        EXPECT_EQ(stranger.decrypt(codec, sealed).outcome, FrameOutcome::FailedToOpen) << name;
    }
}
