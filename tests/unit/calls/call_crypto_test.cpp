// Call keys: frame keys and seed ratchet against the golden file of the
// independent generator in tools/vectors/, and seeds sealed between devices.

#include "core/calls/call_crypto.h"

#include "core/crypto/primitives.h"
#include "core/crypto/protocol_labels.h"

#include "../crypto/crypto_world.h"
#include "../crypto/test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace kavru::calls {
namespace {

using crypto::test::Device;
using crypto::test::FakeKeyApi;
using crypto::test::kAliceId;
using crypto::test::kBobId;
using crypto::test::sync;

nlohmann::json callCryptoGolden() {
    return crypto::test::readJson(crypto::test::goldenDir() + "/call_keys.json");
}

SecureBytes callCryptoSecret(const nlohmann::json& j) {
    return SecureBytes(crypto::ByteView(crypto::test::hexOf(j)));
}

TEST(CallCryptoKeys, LabelsHaveTheirFixedLengthsAndMatchTheGenerator) {
    const nlohmann::json labels = callCryptoGolden()["labels"];
    struct Row {
        std::string_view text;
        std::size_t length;
        const char* golden;
    };
    for (const Row& row :
         {Row{crypto::labels::kCallFrameKey, 25, "frame"}, Row{crypto::labels::kCallSeedRatchetSalt, 23, "ratchetSalt"},
          Row{crypto::labels::kCallSeedRatchetInfo, 26, "ratchetInfo"}}) {
        EXPECT_EQ(row.text.size(), row.length) << row.text;
        EXPECT_EQ(std::string(row.text), labels[row.golden].get<std::string>());
        for (char c : row.text) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << row.text;
    }
}

TEST(CallCryptoKeys, FrameKeysMatchTheGoldenFile) {
    const nlohmann::json cases = callCryptoGolden()["frameKeys"];
    ASSERT_GE(cases.size(), 3u);
    for (const nlohmann::json& c : cases) {
        const QString room = QString::fromStdString(c["room"]);
        const QString user = QString::fromStdString(c["userId"]);
        const uint32_t version = c["keyVersion"];
        const int64_t device = c["deviceId"];
        const SecureBytes seed = callCryptoSecret(c["seed"]);
        const Bytes expected = crypto::test::hexOf(c["key"]);
        SCOPED_TRACE(c["salt"].get<std::string>());
        const SecureBytes key = CallCrypto::frameKeyOf(room, version, seed, device, user);
        EXPECT_TRUE(key.equals(expected));
        // The salt is the plain run of room, user, device and version.
        const std::string salt = c["salt"];
        EXPECT_TRUE(
            crypto::hkdfSha256(seed.span(), crypto::labels::kCallFrameKey, 32, crypto::viewOf(salt)).equals(expected));
        EXPECT_EQ(CallCrypto::frameKeyIndexOf(version), c["keyIndex"].get<int>());
    }
}

TEST(CallCryptoKeys, SaltsAndKeyIndexesOfTheEdgeCases) {
    const nlohmann::json cases = callCryptoGolden()["frameKeys"];
    struct Row {
        uint32_t version;
        const char* salt;
        int keyIndex;
    };
    for (const Row& row : {Row{0, "c1u20", 0}, Row{10, "c1u210", 10}, Row{16, "c1u216", 0}}) {
        bool found = false;
        for (const nlohmann::json& c : cases) {
            if (c["room"] != "c1" || c["userId"] != "u" || c["deviceId"] != 2 || c["keyVersion"] != row.version)
                continue;
            found = true;
            EXPECT_EQ(c["salt"].get<std::string>(), row.salt);
            EXPECT_EQ(c["keyIndex"].get<int>(), row.keyIndex);
            EXPECT_EQ(CallCrypto::frameKeyIndexOf(row.version), row.keyIndex);
        }
        EXPECT_TRUE(found) << row.salt;
    }
    // Another sender, room or version gives another key.
    const SecureBytes seed = callCryptoSecret(cases[0]["seed"]);
    const SecureBytes base = CallCrypto::frameKeyOf("c1", 0, seed, 2, "u");
    EXPECT_FALSE(base.equals(CallCrypto::frameKeyOf("c1", 1, seed, 2, "u").span()));
    EXPECT_FALSE(base.equals(CallCrypto::frameKeyOf("c1", 0, seed, 3, "u").span()));
    EXPECT_FALSE(base.equals(CallCrypto::frameKeyOf("c2", 0, seed, 2, "u").span()));
}

TEST(CallCryptoKeys, RatchetStepsMatchTheGoldenFileAndRepeat) {
    const nlohmann::json steps = callCryptoGolden()["ratchet"];
    ASSERT_GE(steps.size(), 3u);
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        const SecureBytes seed = callCryptoSecret(steps[i]);
        const SecureBytes next = CallCrypto::nextSeedOf(seed);
        EXPECT_TRUE(next.equals(crypto::test::hexOf(steps[i + 1]))) << "step " << i;
        EXPECT_TRUE(next.equals(CallCrypto::nextSeedOf(seed).span())) << "step " << i;
        EXPECT_FALSE(next.equals(seed.span()));
    }
}

TEST(CallCryptoKeys, TaskFormsGiveTheSameKeys) {
    FakeKeyApi api;
    Device alice{kAliceId, 1, api};
    CallCrypto calls(alice.chat);
    const SecureBytes seed = CallCrypto::generateSeed();
    const SecureBytes key = sync(calls.deriveLiveKitKey("room", 3, seed, 5, "user"));
    EXPECT_TRUE(key.equals(CallCrypto::frameKeyOf("room", 3, seed, 5, "user").span()));
    const SecureBytes next = sync(calls.ratchetSeed(seed));
    EXPECT_TRUE(next.equals(CallCrypto::nextSeedOf(seed).span()));
}

TEST(CallCryptoKeys, SeedsAreFreshAndOfTheirLength) {
    const SecureBytes a = CallCrypto::generateSeed();
    const SecureBytes b = CallCrypto::generateSeed();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(b.size(), 32u);
    EXPECT_FALSE(a.equals(b.span()));
    EXPECT_THROW(CallCrypto::frameKeyOf("c1", 0, SecureBytes(16), 2, "u"), crypto::ArgumentError);
    EXPECT_THROW(CallCrypto::nextSeedOf(SecureBytes()), crypto::ArgumentError);
}

struct CallCryptoWorld {
    FakeKeyApi api;
    Device alice{kAliceId, 1, api};
    Device bob{kBobId, 2, api};
    CallCrypto aliceCalls{alice.chat};
    CallCrypto bobCalls{bob.chat};
    CallCryptoWorld() {
        alice.publish(api);
        bob.publish(api);
    }
};

TEST(CallCryptoSeal, CallSeedOpensOnceThenAlreadyOpened) {
    CallCryptoWorld w;
    const SecureBytes seed = CallCrypto::generateSeed();
    auto [bytes, msgType] = sync(w.aliceCalls.wrapForRecipient(2, QString::fromStdString(kBobId), seed));
    const QString alice = QString::fromStdString(kAliceId);
    const SecureBytes opened =
        sync(w.bobCalls.unwrapFromSender(bytes, CallSeedDoor::callInvite, QString("m-1"), msgType, 1, alice));
    EXPECT_TRUE(opened.equals(seed.span()));
    EXPECT_THROW(sync(w.bobCalls.unwrapFromSender(bytes, CallSeedDoor::callInvite, QString("m-1"), msgType, 1, alice)),
                 AlreadyOpened);
    // A new ciphertext under a message id already opened is a repeat too.
    auto [again, againType] = sync(w.aliceCalls.wrapForRecipient(2, QString::fromStdString(kBobId), seed));
    EXPECT_THROW(sync(w.bobCalls.unwrapFromSender(again, CallSeedDoor::callKey, QString("m-1"), againType, 1, alice)),
                 AlreadyOpened);
}

TEST(CallCryptoSeal, OtherFailuresPropagateUnchanged) {
    CallCryptoWorld w;
    const QString alice = QString::fromStdString(kAliceId);
    const QString bob = QString::fromStdString(kBobId);
    const SecureBytes seed = CallCrypto::generateSeed();
    auto [first, firstType] = sync(w.aliceCalls.wrapForRecipient(2, bob, seed));
    sync(w.bobCalls.unwrapFromSender(first, CallSeedDoor::callInvite, QString("m-1"), firstType, 1, alice));
    // A call seed through the voice door: refused for its kind, not translated.
    auto [call, callType] = sync(w.aliceCalls.wrapForRecipient(2, bob, seed));
    EXPECT_EQ(crypto::test::reasonOf([&, &sealed = call, &sealedType = callType] {
                  sync(w.bobCalls.openVoiceSeed("eeeeeeee-0000-4000-8000-000000000005", sealed, false, 0, sealedType, 1,
                                                alice));
              }),
              "payload-kind");
    // Alice's device comes back with another identity: the pin refusal stays as it is.
    w.alice.publish(w.api);
    auto [fresh, freshType] = sync(w.aliceCalls.wrapForRecipient(2, bob, seed));
    EXPECT_THROW(
        sync(w.bobCalls.unwrapFromSender(fresh, CallSeedDoor::callInvite, QString("m-2"), freshType, 1, alice)),
        crypto::KeyPinRefused);
    // Device ids outside the envelope's range are refused before any sealing.
    EXPECT_THROW(sync(w.aliceCalls.wrapForRecipient(-1, bob, seed)), crypto::ArgumentError);
}

TEST(CallCryptoSeal, VoiceSeedOpensThroughTheVoiceDoor) {
    CallCryptoWorld w;
    const SecureBytes seed = CallCrypto::generateSeed();
    auto [bytes, msgType] =
        sync(w.aliceCalls.wrapForRecipient(crypto::PayloadKind::voiceSeed, 2, QString::fromStdString(kBobId), seed));
    const SecureBytes opened = sync(w.bobCalls.openVoiceSeed("eeeeeeee-0000-4000-8000-000000000005", bytes, false, 4,
                                                             msgType, 1, QString::fromStdString(kAliceId)));
    EXPECT_TRUE(opened.equals(seed.span()));
}

}  // namespace
}  // namespace kavru::calls
