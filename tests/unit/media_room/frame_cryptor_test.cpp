/*
 * Seals and opens media frames through pairs of cryptors that share one key provider, and checks
 * the bytes as well as the outcomes. A key is stored under an index and an identity; the sender
 * picks the index, and the receiver learns it from the sealed frame. A sealed frame is the clear
 * header, the ciphertext, then a trailer of tag, IV, IV length and key index. The tests cover the
 * clear header for different codecs, damaged frames, absent keys, reuse of an index and IVs that
 * must not repeat.
 */
#include "platform/media_room/frame_cryptor.h"

#include <gtest/gtest.h>

#include <set>

using namespace kavru;
using namespace kavru::media_room;

namespace {

// Different fill values give different keys, which is all these tests need of them.
SecureBytes frameCryptorTestKey(uint8_t fill) {
    SecureBytes key(kFrameKeySize);
    for (auto& b : key.span()) b = fill;
    return key;
}

// Bytes count up from `first`, wrapping past 255. The first byte carries the codec's header bits,
// and the rising values make a shifted or swapped byte show up in a comparison.
Bytes frameCryptorTestFrame(uint8_t first, std::size_t size) {
    Bytes frame(size);
    for (std::size_t i = 0; i < size; ++i) frame[i] = static_cast<uint8_t>(first + i);
    return frame;
}

// `clearBytes` is how many leading bytes must stay readable after sealing; when it equals `size`,
// nothing is encrypted and the frame is just authenticated.
struct FrameCodecCase {
    const char* name;
    FrameCodec codec;
    uint8_t firstByte;
    std::size_t size;
    std::size_t clearBytes;
};

// The first byte decides the clear length. In VP8 a zero lowest bit marks a keyframe, so 0x10
// keeps 10 bytes and 0x11 keeps 3; a 6-byte keyframe stays clear as a whole. In VP9 the frame type
// is bit 0x04, but profile 3 has an extra reserved bit that moves it to 0x02, hence 0xB1 against
// 0xB3. 0x88 sets the bit for showing an existing frame.
const FrameCodecCase kFrameCodecCases[] = {
    {"opus", FrameCodec::Opus, 0x78, 60, 1},
    {"opus_one_byte", FrameCodec::Opus, 0x78, 1, 1},
    {"vp8_keyframe", FrameCodec::Vp8, 0x10, 200, 10},
    {"vp8_delta", FrameCodec::Vp8, 0x11, 200, 3},
    {"vp8_short_keyframe", FrameCodec::Vp8, 0x10, 6, 6},
    {"vp9_keyframe", FrameCodec::Vp9, 0x82, 200, 10},
    {"vp9_delta", FrameCodec::Vp9, 0x86, 200, 3},
    {"vp9_profile3_keyframe", FrameCodec::Vp9, 0xB1, 200, 10},
    {"vp9_profile3_delta", FrameCodec::Vp9, 0xB3, 200, 3},
    {"vp9_shown_again", FrameCodec::Vp9, 0x88, 1, 1},
};

}  // namespace

class FrameCryptorRoundTrip : public ::testing::TestWithParam<FrameCodecCase> {};

TEST_P(FrameCryptorRoundTrip, OpensWhatItSealedAndKeepsTheHeaderClear) {
    const auto& c = GetParam();
    FrameKeyProvider keys;
    keys.setKey(frameCryptorTestKey(7), 5, "alice");
    FrameCryptor sender(keys, "alice");
    FrameCryptor receiver(keys, "alice");
    // The receiver is given no index: it must take 5 from the trailer.
    sender.setKeyIndex(5);
    const Bytes frame = frameCryptorTestFrame(c.firstByte, c.size);

    const FrameResult sealed = sender.encrypt(c.codec, frame);
    ASSERT_TRUE(sealed.ok());
    ASSERT_EQ(sealed.frame.size(), frame.size() + kFrameTrailerSize);
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + static_cast<long>(c.clearBytes), sealed.frame.begin()));
    // With nothing encrypted both ranges are empty, and std::equal calls empty ranges equal, so
    // the check would fail for the wholly clear cases.
    if (c.size > c.clearBytes) {
        EXPECT_FALSE(std::equal(frame.begin() + static_cast<long>(c.clearBytes), frame.end(),
                                sealed.frame.begin() + static_cast<long>(c.clearBytes)));
    }
    EXPECT_EQ(sealed.frame[sealed.frame.size() - 2], kFrameIvSize);
    EXPECT_EQ(sealed.frame.back(), 5);

    const FrameResult opened = receiver.decrypt(c.codec, sealed.frame);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.frame, frame);
    EXPECT_EQ(receiver.droppedFrames(), 0u);

    // The clear header is authenticated: changing it drops the frame.
    Bytes changedHeader = sealed.frame;
    changedHeader[0] ^= 0x80;
    EXPECT_EQ(receiver.decrypt(c.codec, changedHeader).outcome, FrameOutcome::FailedToOpen);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Codecs, FrameCryptorRoundTrip, ::testing::ValuesIn(kFrameCodecCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameCryptorTest, DamagedFramesAreDroppedAndCounted) {
    FrameKeyProvider keys;
    // Two keys are stored so that a changed index can hit a wrong key (3) as well as an empty slot
    // (4).
    keys.setKey(frameCryptorTestKey(1), 2, "alice");
    keys.setKey(frameCryptorTestKey(2), 3, "alice");
    FrameCryptor sender(keys, "alice");
    sender.setKeyIndex(2);
    const Bytes frame = frameCryptorTestFrame(0x10, 100);
    const Bytes sealed = sender.encrypt(FrameCodec::Vp8, frame).frame;
    ASSERT_FALSE(sealed.empty());

    struct Damage {
        const char* name;
        Bytes frame;
        FrameOutcome outcome;
    };
    auto with = [&](std::size_t pos, uint8_t value) {
        Bytes f = sealed;
        f[pos] = value;
        return f;
    };
    // Ciphertext is as long as the plaintext, so the tag starts at 100, right after the frame's
    // own bytes.
    const std::size_t tagAt = frame.size();
    // Position 20 lies past the 10 clear bytes of a VP8 keyframe, so it hits ciphertext. Index 3
    // finds a key that does not fit and fails to open, 4 finds none, and 17 is rejected before any
    // lookup can succeed.
    const std::vector<Damage> damages = {
        {"tag", with(tagAt, static_cast<uint8_t>(sealed[tagAt] ^ 1)), FrameOutcome::FailedToOpen},
        {"ciphertext", with(20, static_cast<uint8_t>(sealed[20] ^ 1)), FrameOutcome::FailedToOpen},
        {"iv", with(tagAt + kFrameTagSize, static_cast<uint8_t>(sealed[tagAt + kFrameTagSize] ^ 1)),
         FrameOutcome::FailedToOpen},
        {"other index with a key", with(sealed.size() - 1, 3), FrameOutcome::FailedToOpen},
        {"other index without a key", with(sealed.size() - 1, 4), FrameOutcome::NoKey},
        {"index outside the ring", with(sealed.size() - 1, 17), FrameOutcome::Malformed},
        {"iv length", with(sealed.size() - 2, 16), FrameOutcome::Malformed},
        {"last byte cut", Bytes(sealed.begin(), sealed.end() - 1), FrameOutcome::Malformed},
        {"tag cut", Bytes(sealed.begin(), sealed.end() - 5), FrameOutcome::Malformed},
        {"shorter than the trailer", Bytes(sealed.begin(), sealed.begin() + kFrameTrailerSize - 1),
         FrameOutcome::Truncated},
        {"empty", Bytes{}, FrameOutcome::Truncated},
    };
    // One receiver takes the whole list, so the drop count must rise by one per entry, whatever
    // the outcome.
    FrameCryptor receiver(keys, "alice");
    uint64_t expectedDrops = 0;
    for (const auto& d : damages) {
        const FrameResult r = receiver.decrypt(FrameCodec::Vp8, d.frame);
        EXPECT_EQ(r.outcome, d.outcome) << d.name;
        EXPECT_TRUE(r.frame.empty()) << d.name;
        EXPECT_EQ(receiver.droppedFrames(), ++expectedDrops) << d.name;
    }
    // Failures never disable the cryptor.
    EXPECT_TRUE(receiver.decrypt(FrameCodec::Vp8, sealed).ok());
}

TEST(FrameCryptorTest, WithoutAKeyNothingIsSentOrPlayed) {
    FrameKeyProvider keys;
    FrameCryptor sender(keys, "alice");
    const Bytes frame = frameCryptorTestFrame(0x78, 40);
    const FrameResult unsent = sender.encrypt(FrameCodec::Opus, frame);
    EXPECT_EQ(unsent.outcome, FrameOutcome::NoKey);
    EXPECT_TRUE(unsent.frame.empty());
    EXPECT_EQ(sender.droppedFrames(), 1u);

    // The sender was built before this key existed and now succeeds, so keys are looked up when a
    // frame is sealed. Index 0 is the one it uses when none was set.
    keys.setKey(frameCryptorTestKey(3), 0, "alice");
    const Bytes sealed = sender.encrypt(FrameCodec::Opus, frame).frame;
    ASSERT_FALSE(sealed.empty());
    // A receiver looking under another identity has no key for it.
    FrameCryptor stranger(keys, "bob");
    const FrameResult unplayed = stranger.decrypt(FrameCodec::Opus, sealed);
    EXPECT_EQ(unplayed.outcome, FrameOutcome::NoKey);
    EXPECT_TRUE(unplayed.frame.empty());
    EXPECT_EQ(stranger.droppedFrames(), 1u);
}

TEST(FrameCryptorTest, KeyVersionSeventeenSealsUnderIndexOne) {
    FrameKeyProvider keys;
    keys.setKey(frameCryptorTestKey(1), frameKeyIndexFor(1), "alice");
    FrameCryptor sender(keys, "alice");
    sender.setKeyIndex(frameKeyIndexFor(1));
    const Bytes frame = frameCryptorTestFrame(0x78, 40);
    const Bytes underVersionOne = sender.encrypt(FrameCodec::Opus, frame).frame;

    // Versions 16 apart share an index, 17 giving 1 again, so this replaces the key of version 1.
    keys.setKey(frameCryptorTestKey(17), frameKeyIndexFor(17), "alice");
    sender.setKeyIndex(frameKeyIndexFor(17));
    const Bytes underVersionSeventeen = sender.encrypt(FrameCodec::Opus, frame).frame;
    ASSERT_FALSE(underVersionSeventeen.empty());
    EXPECT_EQ(underVersionSeventeen.back(), 1);

    FrameCryptor receiver(keys, "alice");
    EXPECT_TRUE(receiver.decrypt(FrameCodec::Opus, underVersionSeventeen).ok());
    // FailedToOpen rather than NoKey: the slot is filled, but with the newer key.
    EXPECT_EQ(receiver.decrypt(FrameCodec::Opus, underVersionOne).outcome, FrameOutcome::FailedToOpen);
}

TEST(FrameCryptorTest, IvsDoNotRepeatAcrossASendersCryptors) {
    FrameKeyProvider keys;
    keys.setKey(frameCryptorTestKey(9), 0, "alice");
    FrameCryptor microphone(keys, "alice");
    FrameCryptor camera(keys, "alice");
    const Bytes frame = frameCryptorTestFrame(0x11, 20);
    std::set<Bytes> ivs;
    constexpr int kFramesEach = 200;
    for (int i = 0; i < kFramesEach; ++i) {
        // Both cryptors seal under the same key in turn, so two counters starting from the same
        // value would collide at once.
        for (FrameCryptor* cryptor : {&microphone, &camera}) {
            const Bytes sealed = cryptor->encrypt(FrameCodec::Vp8, frame).frame;
            ASSERT_FALSE(sealed.empty());
            // The IV ends just before the last two bytes, its length and the key index.
            const auto ivAt = sealed.end() - 2 - static_cast<long>(kFrameIvSize);
            ivs.insert(Bytes(ivAt, ivAt + static_cast<long>(kFrameIvSize)));
        }
    }
    // The set drops duplicates, so a single repeat among the 400 frames would leave it short.
    EXPECT_EQ(ivs.size(), static_cast<std::size_t>(2 * kFramesEach));
}
