/*
 * Checks the text encodings and the buffer type for secrets. One table drives the three encoders
 * and their decoders in both directions, so the columns of a row must all describe the same bytes.
 * Further cases cover padding, letter case and malformed text, for which a decoder returns an
 * empty optional. The last two tests follow buffer ownership through move, clone, clear and adopt.
 */
#include "base/bytes/bytes.h"
#include "base/bytes/encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace kavru;

namespace {

// The raw column is a std::string because one row starts with a zero byte: it passes its length
// explicitly, where a bare literal would end at that byte.
struct EncodingCase {
    std::string raw;
    std::string base64;
    std::string base64Url;
    std::string hex;
};

// RFC 4648 §10 vectors plus bytes that differ between the two alphabets.
const EncodingCase kEncodings[] = {
    {"", "", "", ""},
    {"f", "Zg==", "Zg", "66"},
    {"fo", "Zm8=", "Zm8", "666f"},
    {"foo", "Zm9v", "Zm9v", "666f6f"},
    {"foob", "Zm9vYg==", "Zm9vYg", "666f6f62"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE", "666f6f6261"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy", "666f6f626172"},
    {std::string("\xfb\xff\xbf", 3), "+/+/", "-_-_", "fbffbf"},
    {std::string("\x00\x01\xfe", 3), "AAH+", "AAH-", "0001fe"},
};

}  // namespace

TEST(Encoding, RoundTripsKnownVectors) {
    for (const auto& c : kEncodings) {
        SCOPED_TRACE(c.hex);
        const Bytes raw = bytesOf(c.raw);
        EXPECT_EQ(toBase64(raw), c.base64);
        EXPECT_EQ(toBase64Url(raw), c.base64Url);
        EXPECT_EQ(toHex(raw), c.hex);
        EXPECT_EQ(fromBase64(c.base64), raw);
        EXPECT_EQ(fromBase64Url(c.base64Url), raw);
        EXPECT_EQ(fromHex(c.hex), raw);
    }
}

TEST(Encoding, DecodersAcceptPaddingEitherWay) {
    EXPECT_EQ(fromBase64("Zm8"), bytesOf("fo"));
    EXPECT_EQ(fromBase64Url("Zm8="), bytesOf("fo"));
    EXPECT_EQ(fromBase64Url("-_-_"), fromBase64("+/+/"));
    EXPECT_EQ(fromHex("FBFFBF"), fromHex("fbffbf"));
}

TEST(Encoding, DecodersRejectMalformedInput) {
    // Leftover bits must be zero. In "Zm9" the final 9 is 61, binary 111101, and its low two bits
    // belong to no byte, so the text is refused; "Zm8" ends in 111100 and passes. Partial padding
    // such as "Zg=" is refused too.
    const char* badBase64[] = {"Zm9v!", "Zm9", "Zm==", "Zg=", "Zg===", "Z", "Zm9v Yg==", "-_-_", "Zm8=Zm8="};
    for (const char* text : badBase64) {
        EXPECT_EQ(fromBase64(text), std::nullopt) << text;
    }
    const char* badBase64Url[] = {"+/+/", "Zg=", "Z", "Zm9v\n", "Zh"};
    for (const char* text : badBase64Url) {
        EXPECT_EQ(fromBase64Url(text), std::nullopt) << text;
    }
    const char* badHex[] = {"abc", "zz", "0x00", " 00", "0g"};
    for (const char* text : badHex) {
        EXPECT_EQ(fromHex(text), std::nullopt) << text;
    }
}

TEST(SecureBytes, MoveHandsOverTheBufferAndCloneCopies) {
    SecureBytes key(bytesOf("secret key"));
    // Taken before the move, so the later comparison proves that the allocation itself changed
    // hands.
    const uint8_t* buffer = key.data();
    SecureBytes moved(std::move(key));
    EXPECT_TRUE(key.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(key.data(), nullptr);
    EXPECT_EQ(moved.data(), buffer);

    SecureBytes copy = moved.clone();
    EXPECT_NE(copy.data(), moved.data());
    EXPECT_EQ(copy, moved);
    // Changing one byte of the clone must leave the source alone, which shows that the storage is
    // separate.
    copy[0] ^= 1;
    EXPECT_FALSE(copy == moved);

    moved.clear();
    EXPECT_TRUE(moved.empty());
}

TEST(SecureBytes, AdoptWipesThePlainBuffer) {
    Bytes plain = bytesOf("seed material");
    SecureBytes secure = SecureBytes::adopt(std::move(plain));
    EXPECT_TRUE(plain.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(stringOf(secure.span()), "seed material");
    EXPECT_EQ(SecureBytes(16).span().size(), 16u);
    EXPECT_EQ(SecureBytes(4)[3], 0);
}
