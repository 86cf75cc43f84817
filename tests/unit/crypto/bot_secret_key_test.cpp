/*
 * Checks that a bot secret key's text form carries the bot id trimmed and in lower case, and that
 * its verifier depends on the key bytes alone.
 */
#include "core/crypto/bot_secret_key.h"

#include <gtest/gtest.h>

using namespace kavru;
using namespace kavru::crypto;

TEST(BotSecretKey, TextForm) {
    for (int i = 0; i < 50; ++i) {
        BotSecretKey key = BotSecretKey::generate();
        const std::string text = key.textFor("  0A1B2C3D-AAAA-BBBB-CCCC-0123456789AB \n");
        const std::string prefix = "kavru-bot-v1:0a1b2c3d-aaaa-bbbb-cccc-0123456789ab:";
        ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
        const std::string encoded = text.substr(prefix.size());
        // 32 bytes are 256 bits, so unpadded base64 takes 43 characters (42 would carry 252).
        EXPECT_EQ(encoded.size(), 43u);
        EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos);
    }
}

TEST(BotSecretKey, Verifier) {
    BotSecretKey a(SecureBytes(Bytes(32, 1)));
    BotSecretKey again(SecureBytes(Bytes(32, 1)));
    BotSecretKey b = BotSecretKey::generate();
    EXPECT_EQ(a.verifier().size(), 32u);
    EXPECT_EQ(a.verifier(), again.verifier());
    EXPECT_NE(a.verifier(), b.verifier());
    // Padded base64 this time, hence 44 rather than 43.
    EXPECT_EQ(a.verifierBase64().size(), 44u);
    EXPECT_THROW(BotSecretKey(SecureBytes(16)), crypto::ArgumentError);
}
