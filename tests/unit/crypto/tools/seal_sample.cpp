// Seals samples of our formats with fresh randomness for the independent
// implementation to open (tools/vectors/check_sealed.mjs).
// Usage: crypto_seal_sample <handshake.json> <out.json>

#include "core/crypto/attachment_blob.h"
#include "core/crypto/bot_secret_key.h"
#include "core/crypto/sender_key_crypto.h"

#include "../crypto_world.h"
#include "../test_util.h"

#include <QCoreApplication>

#include <fstream>
#include <iostream>

using namespace kavru;
using namespace kavru::crypto;
using namespace kavru::crypto::test;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: crypto_seal_sample <handshake.json> <out.json>\n";
        return 2;
    }
    // Copied by value: readJson returns a temporary, and a reference into it would dangle after
    // this statement.
    const auto parties = readJson(argv[1])["parties"];
    // Builds a device from the private keys in the handshake file, so the output can be opened
    // with the matching fixture data. Nothing about the identities is random; the fresh randomness
    // enters later.
    auto ownOf = [](const nlohmann::json& p) {
        OwnDevice own;
        own.identity = OwnIdentity::fromKeys(SecureBytes(ByteView(hexOf(p["signingSeed"]))),
                                             SecureBytes(ByteView(hexOf(p["agreementPrivate"]))));
        own.userId = p["user"];
        own.deviceId = p["device"];
        return own;
    };
    const OwnDevice alice = ownOf(parties["alice"]);
    const auto& bob = parties["bob"];
    const auto& bobId = parties["identities"]["bob"];
    KeyBundle bundle;
    bundle.identity = IdentityKey{hexOf(bobId["signingKey"]), hexOf(bobId["agreementKey"]), hexOf(bobId["signature"])};
    bundle.weeklyPrekey =
        Prekey{bob["weekly"]["id"], hexOf(bob["weekly"]["public"]), hexOf(bob["weekly"]["signature"])};
    bundle.pqWeeklyPrekey =
        Prekey{bob["pqWeekly"]["id"], hexOf(bob["pqWeekly"]["public"]), hexOf(bob["pqWeekly"]["signature"])};
    // The classical one-time prekey carries no signature, unlike the weekly prekeys and the
    // post-quantum one-time prekey below.
    bundle.oneTimePrekey = Prekey{bob["oneTime"]["id"], hexOf(bob["oneTime"]["public"]), std::nullopt};
    bundle.pqOneTimePrekey =
        Prekey{bob["pqOneTime"]["id"], hexOf(bob["pqOneTime"]["public"]), hexOf(bob["pqOneTime"]["signature"])};
    checkBundle(bundle);

    nlohmann::json out;
    {
        // Each sample lives in its own block with its own stores and clock, so no session state
        // passes from one sample to the next.
        MemoryDatabase db;
        MemorySecrets secrets;
        FixedDevice device(alice.userId, alice.deviceId);
        ManualClock zero(0);
        DeviceKeyManager keys(db, secrets, device, zero);
        SentHandshake hs = keys.sendHandshake(alice, bob["user"], bob["device"], bundle);
        // The session takes its associated data, prefix, peer prekey and shared secret from the
        // same handshake; mixing values from two handshakes would give messages the receiver
        // cannot open. The 32 random bytes make the sealed output differ from run to run.
        RatchetSession s = RatchetSession::startSending(hs.associatedData, hs.firstMessage.ephemeralKey,
                                                        hs.firstMessage.prefix(), bob["device"], bob["user"],
                                                        hs.peerWeeklyPrekey, randomSecret(32), hs.sharedSecret.span());
        Bytes p1 = bytesOf("\x01sealed by C++");
        Bytes p2 = bytesOf("\x01and again");
        // Elements of a braced initialiser are evaluated left to right, so p1 is sealed before p2
        // and the JSON array keeps the order in which the session sealed them.
        out["firstMessages"] = {{{"payload", toHex(p1)}, {"bytes", toHex(s.seal(p1))}},
                                {{"payload", toHex(p2)}, {"bytes", toHex(s.seal(p2))}}};
    }
    {
        FakeKeyApi api;
        Device sender(alice.userId, alice.deviceId, api);
        // Answers group for whatever id is asked, so the sample needs no stored chat.
        struct AnyGroup : ScopeResolver {
            std::optional<ScopeKind> kindOf(const std::string&) override { return ScopeKind::group; }
        } scopes;
        ManualClock oneMs(1);
        SenderKeyCrypto keys(sender.db, sender.signedIn, scopes, sender.chat, oneMs);
        Bytes payload = bytesOf("group payload from C++");
        // Both results come from one lock call and are written together, since they belong to the
        // same sender key.
        auto [handOut, message] =
            sync(keys.lock(ScopeKind::group, "11111111-2222-4333-8444-555555555555", payload, true, {}));
        out["senderKey"] = {{"payload", toHex(payload)}, {"handOut", toHex(handOut)}, {"message", toHex(message)}};
    }
    {
        AttachmentKeys k = generateAttachmentKeys();
        Bytes plain(2'000'000);
        // Fills the buffer with a pattern that can be recomputed: the cast keeps the low eight
        // bits, so i = 37 gives 259 and is stored as 3. As 7 is odd, all 256 values appear before
        // the pattern repeats.
        for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7);
        Bytes padded = padAttachmentPlaintext(plain);
        AttachmentBlob blob = sealAttachmentBlob(padded, k.attachmentKey.span());
        // The padded plaintext itself is not written; its length and SHA-256 are enough to check
        // what the blob opens to.
        out["attachment"] = {{"key", toHex(k.attachmentKey.span())},
                             {"paddedLength", padded.size()},
                             {"paddedSha256", toHex(sodiumSha256(padded))},
                             {"blob", toHex(ByteView(blob))}};
    }
    {
        BotSecretKey key = BotSecretKey::generate();
        out["botKey"] = {{"text", key.textFor("Dddddddd-0000-4000-8000-000000000004")},
                         {"verifierBase64", key.verifierBase64()}};
    }
    // Written only once all samples exist, so an exception further up leaves an earlier output
    // file untouched. The temporary stream is flushed and closed at the end of this statement.
    std::ofstream(argv[2]) << out.dump();
    return 0;
}
