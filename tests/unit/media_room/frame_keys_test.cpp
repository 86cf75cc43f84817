/*
 * Checks how FrameKeyProvider stores frame keys by participant and index, and how frameKeyIndexFor
 * folds a growing key version into sixteen slots. Each test builds its own provider, fills it
 * through setKey and reads it back through key and latestIndex.
 */
#include "platform/media_room/frame_keys.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kavru;
using namespace kavru::media_room;

namespace {

// The fill byte marks the key, so a lookup shows which setKey call it came from.
SecureBytes frameKeysTestKey(uint8_t fill) {
    SecureBytes key(kFrameKeySize);
    for (auto& b : key.span()) b = fill;
    return key;
}

}  // namespace

TEST(FrameKeyProviderTest, KeyVersionMapsToItsLowFourBits) {
    EXPECT_EQ(frameKeyIndexFor(0), 0);
    EXPECT_EQ(frameKeyIndexFor(15), 15);
    EXPECT_EQ(frameKeyIndexFor(16), 0);
    EXPECT_EQ(frameKeyIndexFor(17), 1);
}

TEST(FrameKeyProviderTest, VersionSeventeenReplacesVersionOne) {
    FrameKeyProvider keys;
    keys.setKey(frameKeysTestKey(1), frameKeyIndexFor(1), "alice");
    keys.setKey(frameKeysTestKey(2), frameKeyIndexFor(2), "alice");
    // 17 folds to 17 - 16 = 1, so this key takes the slot that version 1 held and leaves slot 2
    // alone.
    keys.setKey(frameKeysTestKey(17), frameKeyIndexFor(17), "alice");

    ASSERT_NE(keys.key("alice", 1), nullptr);
    EXPECT_TRUE(keys.key("alice", 1)->equals(frameKeysTestKey(17).span()));
    EXPECT_TRUE(keys.key("alice", 2)->equals(frameKeysTestKey(2).span()));
    // The latest index is that of the last setKey, not the highest: the calls used 1, 2, 1.
    EXPECT_EQ(keys.latestIndex("alice"), 1);
}

TEST(FrameKeyProviderTest, KeysArePerParticipant) {
    FrameKeyProvider keys;
    keys.setKey(frameKeysTestKey(1), 3, "alice");
    EXPECT_EQ(keys.key("bob", 3), nullptr);
    EXPECT_EQ(keys.latestIndex("bob"), std::nullopt);
    EXPECT_EQ(keys.key("alice", 4), nullptr);
    // A lookup outside 0 to 15 answers null, while setKey throws for the same index.
    EXPECT_EQ(keys.key("alice", 16), nullptr);
    EXPECT_EQ(keys.key("alice", -1), nullptr);
}

TEST(FrameKeyProviderTest, RefusesIndexesOutsideTheRingAndShortKeys) {
    FrameKeyProvider keys;
    EXPECT_THROW(keys.setKey(frameKeysTestKey(1), 16, "alice"), std::invalid_argument);
    EXPECT_THROW(keys.setKey(frameKeysTestKey(1), -1, "alice"), std::invalid_argument);
    // Index 0 is valid, so it is the length that is refused here.
    EXPECT_THROW(keys.setKey(SecureBytes(16), 0, "alice"), std::invalid_argument);
    EXPECT_EQ(keys.latestIndex("alice"), std::nullopt);
}
