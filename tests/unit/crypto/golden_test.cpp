// Our own formats against the golden files of the independent generator in
// tools/vectors/ (Node with the @noble packages).

#include "core/crypto/attachment_blob.h"
#include "core/crypto/bot_secret_key.h"
#include "core/crypto/sender_key_crypto.h"

#include "crypto_world.h"
#include "test_util.h"

#include <gtest/gtest.h>

using namespace kavru;
using namespace kavru::crypto;
using namespace kavru::crypto::test;

namespace {

nlohmann::json golden(const std::string& name) {
    return readJson(goldenDir() + "/" + name);
}

// Hands out the given byte strings in order; running dry is a test failure.
SecretSource scripted(std::vector<Bytes> values) {
    // The list and the read position sit behind shared pointers, so copies of the returned lambda
    // draw from one queue: a value taken through one copy is gone for the others.
    auto queue = std::make_shared<std::vector<Bytes>>(std::move(values));
    auto next = std::make_shared<std::size_t>(0);
    return [queue, next](std::size_t n) {
        if (*next >= queue->size()) throw std::runtime_error("scripted randomness ran dry");
        const Bytes& v = (*queue)[(*next)++];
        // A request of another length fails instead of being cut or filled up, so the code under
        // test has to draw its random values in the scripted order and with the scripted sizes.
        if (v.size() != n) throw std::runtime_error("scripted randomness of the wrong size");
        return SecureBytes(ByteView(v));
    };
}

// Builds a device's own side from the signing seed and the agreement private key alone; the public
// half, its signature included, is worked out by fromKeys and compared with the golden file later.
OwnDevice ownOf(const nlohmann::json& party) {
    OwnDevice own;
    own.identity = OwnIdentity::fromKeys(SecureBytes(ByteView(hexOf(party["signingSeed"]))),
                                         SecureBytes(ByteView(hexOf(party["agreementPrivate"]))));
    own.userId = party["user"];
    own.deviceId = party["device"];
    return own;
}

// Bob's prekeys as his database holds them.
void storeBobPrekeys(CryptoTables& t, const nlohmann::json& bob) {
    // `secret` names the JSON field with the private part, because the file keeps classic keys
    // under "private" and post-quantum ones under "seed". A missing signature leaves the row's
    // signature unset.
    auto row = [](const char* kind, const nlohmann::json& k, const char* secret) {
        PrekeyRow r;
        r.kind = kind;
        r.id = k["id"];
        r.publicKey = hexOf(k["public"]);
        r.privateKey = SecureBytes(ByteView(hexOf(k[secret])));
        if (k.contains("signature")) r.signature = hexOf(k["signature"]);
        // Accepted and not replaced is the state in which MemoryTables hands out a weekly row as
        // the current one; a lookup by id does not look at this flag.
        r.accepted = true;
        return r;
    };
    t.insertWeeklyPrekey(row(kClassic, bob["weekly"], "private"));
    t.insertWeeklyPrekey(row(kPostQuantum, bob["pqWeekly"], "seed"));
    std::vector<PrekeyRow> oneTime;
    oneTime.push_back(row(kClassic, bob["oneTime"], "private"));
    oneTime.push_back(row(kPostQuantum, bob["pqOneTime"], "seed"));
    t.insertOneTimePrekeys(oneTime);
}

// Assembles the public bundle a sender would fetch for Bob. Both weekly prekeys go in
// unconditionally, while the two flags decide on the one-time prekeys, so one set of parties
// serves each handshake variant in the file.
KeyBundle bobBundle(const nlohmann::json& parties, bool oneTime, bool pqOneTime) {
    const auto& bob = parties["bob"];
    const auto& id = parties["identities"]["bob"];
    auto prekey = [](const nlohmann::json& k) {
        Prekey p{k["id"], hexOf(k["public"]), std::nullopt};
        if (k.contains("signature")) p.signature = hexOf(k["signature"]);
        return p;
    };
    KeyBundle b;
    b.identity = IdentityKey{hexOf(id["signingKey"]), hexOf(id["agreementKey"]), hexOf(id["signature"])};
    b.weeklyPrekey = prekey(bob["weekly"]);
    b.pqWeeklyPrekey = prekey(bob["pqWeekly"]);
    if (oneTime) b.oneTimePrekey = prekey(bob["oneTime"]);
    if (pqOneTime) b.pqOneTimePrekey = prekey(bob["pqOneTime"]);
    return b;
}

}  // namespace

TEST(Golden, HandshakesAndFirstMessages) {
    const auto doc = golden("handshake.json");
    const auto& parties = doc["parties"];
    const OwnDevice alice = ownOf(parties["alice"]);
    const OwnDevice bob = ownOf(parties["bob"]);
    // Ed25519 signatures are deterministic, so a signature made here from the private keys can be
    // compared byte for byte with the generator's.
    EXPECT_EQ(toHex(alice.identity.publicKey.signature), parties["identities"]["alice"]["signature"]);
    for (const auto& c : doc["cases"]) {
        const std::string name = c["name"];
        KeyBundle bundle = bobBundle(parties, c["oneTime"], c["pqOneTime"]);
        EXPECT_NO_THROW(checkBundle(bundle)) << name;
        // The starting side reproduces the bytes.
        MemoryDatabase aliceDb;
        MemorySecrets secrets;
        FixedDevice device(alice.userId, alice.deviceId);
        ManualClock zero(0);
        // sendHandshake has to draw the ephemeral private key first and the KEM randomness second.
        // Swapping the draws, or adding a third, would change the bytes or make the script throw.
        DeviceKeyManager keys(aliceDb, secrets, device, zero,
                              scripted({hexOf(c["ephemeralPrivate"]), hexOf(c["kemRandomness"])}));
        SentHandshake hs = keys.sendHandshake(alice, bob.userId, bob.deviceId, bundle);
        EXPECT_EQ(toHex(hs.sharedSecret.span()), c["sharedSecret"]) << name;
        EXPECT_EQ(toHex(hs.associatedData), c["associatedData"]) << name;
        // The first ratchet private key is passed in as an argument and does not come from the
        // scripted source, which holds just the two handshake values.
        RatchetSession a = RatchetSession::startSending(
            hs.associatedData, hs.firstMessage.ephemeralKey, hs.firstMessage.prefix(), bob.deviceId, bob.userId,
            hs.peerWeeklyPrekey, SecureBytes(ByteView(hexOf(c["aliceRatchetPrivate"]))), hs.sharedSecret.span());
        const Bytes first = hexOf(c["firstMessage"]);
        // Compares the complete wire message, so the handshake prefix, the ratchet header and the
        // ciphertext all have to match the generator.
        EXPECT_EQ(toHex(a.seal(hexOf(c["payload"]))), toHex(first)) << name;
        // The receiving side opens the generator's first message.
        MemoryDatabase bobDb;
        MemoryTables t(bobDb.state);
        // Stores Bob's one-time prekeys even when the case's bundle left them out. The receiver
        // must therefore go by what the first message says, not by what he happens to have.
        storeBobPrekeys(t, parties["bob"]);
        FirstMessage m = FirstMessage::read(first);
        ReceivedHandshake r = DeviceKeyManager::receiveHandshake(t, bob, alice.userId, alice.deviceId, m);
        EXPECT_EQ(toHex(r.sharedSecret.span()), c["sharedSecret"]) << name;
        EXPECT_EQ(toHex(r.associatedData), c["associatedData"]) << name;
        RatchetSession b =
            RatchetSession::startReceiving(r.associatedData, m.ephemeralKey, alice.deviceId, alice.userId,
                                           r.sharedSecret.span(), r.weeklyPrekeyPrivateKey.span());
        // The ratchet header of a first message begins at offset 1266, right after the handshake
        // prefix, but open gets the whole message.
        EXPECT_EQ(toHex(b.open(first, RatchetHeader::read(first, 1266))), c["payload"]) << name;
    }
}

TEST(Golden, RatchetConversationOutOfOrder) {
    const auto hsDoc = golden("handshake.json");
    const auto doc = golden("ratchet_conversation.json");
    const auto& c = hsDoc["cases"][0];
    const auto& parties = hsDoc["parties"];
    const Bytes first = hexOf(c["firstMessage"]);
    // A view into `first`, not a copy, so `first` has to outlive it.
    const ByteView prefix = ByteView(first).subspan(0, 1266);
    // Cuts the ephemeral key out of the raw first message: 33 bytes, from offset 131 up to but not
    // including 164. Both sides take it as the base key of the session.
    const Bytes base = Bytes(first.begin() + 131, first.begin() + 164);
    const Bytes ad = hexOf(c["associatedData"]), shared = hexOf(c["sharedSecret"]);
    RatchetSession alice = RatchetSession::startSending(ad, base, prefix, 2, parties["bob"]["user"],
                                                        hexOf(parties["bob"]["weekly"]["public"]),
                                                        SecureBytes(ByteView(hexOf(c["aliceRatchetPrivate"]))), shared);
    RatchetSession bob = RatchetSession::startReceiving(ad, base, 1, parties["alice"]["user"], shared,
                                                        hexOf(parties["bob"]["weekly"]["private"]));
    // The scripted values go to open, while seal takes no source: a side draws its fresh ratchet
    // key when it opens a message that calls for one. The two queues are separate, so the draws of
    // one side cannot shift those of the other.
    std::vector<Bytes> aliceRandom, bobRandom;
    for (const auto& r : doc["randomness"]["alice"]) aliceRandom.push_back(hexOf(r));
    for (const auto& r : doc["randomness"]["bob"]) bobRandom.push_back(hexOf(r));
    SecretSource aliceSource = scripted(aliceRandom), bobSource = scripted(bobRandom);
    const auto& messages = doc["messages"];
    auto openAt = [&](RatchetSession& s, int index, const SecretSource& source) {
        const Bytes m = hexOf(messages[static_cast<std::size_t>(index)]["bytes"]);
        // A first byte of 10 marks a message that still carries the handshake prefix, so its
        // header is read at offset 1266. Otherwise the header follows directly after the first
        // byte.
        return toHex(s.open(m, RatchetHeader::read(m, m[0] == 10 ? 1266 : 1), source));
    };
    // Sealing advances the session, so messages of one side have to be sealed in the order of the
    // file; a skipped or repeated call would make the later comparisons fail.
    auto sealAt = [&](RatchetSession& s, int index) {
        const auto& m = messages[static_cast<std::size_t>(index)];
        EXPECT_EQ(toHex(s.seal(hexOf(m["plaintext"]))), m["bytes"]) << "message " << index;
    };
    // The same exchange, step by step as the generator ran it.
    for (int i = 0; i < 5; ++i) sealAt(alice, i);
    // Opening message 4 first makes Bob step over 0 to 3 and keep their keys; the four late
    // messages then open with those kept keys.
    for (int i : {4, 0, 1, 2, 3}) EXPECT_EQ(openAt(bob, i, bobSource), messages[i]["plaintext"]) << i;
    // Bob can reply only now, since opening Alice's messages is what gave his session a chain to
    // send on.
    sealAt(bob, 5);
    sealAt(bob, 6);
    for (int i : {6, 5}) EXPECT_EQ(openAt(alice, i, aliceSource), messages[i]["plaintext"]) << i;
    // Alice has opened Bob's replies by now, so this message shows her next sending chain and the
    // short form without the prefix.
    sealAt(alice, 7);
    EXPECT_EQ(openAt(bob, 7, bobSource), messages[7]["plaintext"]);
    EXPECT_EQ(toHex(hexOf(messages[7]["bytes"])).substr(0, 2), "0b");  // the prefix is gone
}

TEST(Golden, SenderKeyMessagesAndHandOuts) {
    const auto doc = golden("sender_key.json");
    const std::string scope = doc["scopeId"];
    SenderKeyRow row;
    row.scopeId = scope;
    row.senderUserId = doc["userId"];
    row.senderDeviceId = doc["deviceId"];
    row.keyId = hexOf(doc["keyId"]);
    row.chainKey = SecureBytes(ByteView(hexOf(doc["chainKey"])));
    // Both sides start at number 5 instead of 0, so the test also covers a key that is picked up
    // in the middle of its chain.
    row.messageNumber = 5;
    row.signingPublicKey = hexOf(doc["signingPublic"]);
    row.signingPrivateKey = SecureBytes(ByteView(hexOf(doc["signingSeed"])));
    FakeKeyApi api;
    Device alice(doc["userId"], doc["deviceId"], api);
    // insertSenderKey stores a clone. Alice's later updates change her database and leave `row` at
    // number 5, so it can be reused for Bob below.
    MemoryTables(alice.db.state).insertSenderKey(row);
    struct AnyGroup : ScopeResolver {
        std::optional<ScopeKind> kindOf(const std::string&) override { return ScopeKind::group; }
    } scopes;
    ManualClock zero(0);
    SenderKeyCrypto keys(alice.db, alice.signedIn, scopes, alice.chat, zero);
    for (const auto& m : doc["messages"]) {
        // Each lock moves the stored chain on, so the messages have to be locked in the order of
        // the file for the bytes to match.
        auto [handOut, message] = sync(keys.lock(ScopeKind::group, scope, hexOf(m["payload"]), false, {}));
        EXPECT_EQ(toHex(message), m["message"]);
        EXPECT_EQ(toHex(handOut), m["handOut"]);
        // The message format adds a fixed 138 bytes: a payload of 100 bytes gives a message of
        // 238. The hand-out has one length, whatever the payload.
        EXPECT_EQ(message.size(), hexOf(m["payload"]).size() + 138);
        EXPECT_EQ(handOut.size(), 103u);
    }
    // A receiver holding the key at number 5 opens both.
    Device bob(kBobId, 2, api);
    // Without the signing private key the row counts as a key held from another sender. With it,
    // heldSenderKey would pass over the row and Bob could not open anything.
    row.signingPrivateKey.reset();
    row.senderUserId = doc["userId"];
    MemoryTables(bob.db.state).insertSenderKey(row);
    SenderKeyCrypto bobKeys(bob.db, bob.signedIn, scopes, bob.chat, zero);
    ScopeDelivery d{ScopeKind::group, scope, doc["userId"], doc["deviceId"], 12};
    for (const auto& m : doc["messages"]) {
        EXPECT_EQ(toHex(sync(bobKeys.open(d, hexOf(m["message"]), std::nullopt, std::nullopt))), m["payload"]);
    }
    // The new-key derivation.
    EXPECT_EQ(toHex(hkdfSha256(hexOf(doc["newKey"]["randomness"]), labels::kSenderKeyNew, 32,
                               hexOf(doc["newKey"]["previousChainKey"]))
                        .span()),
              doc["newKey"]["chainKey"]);
}

TEST(Golden, BotSealOpens) {
    const auto parties = golden("handshake.json")["parties"];
    const auto doc = golden("bot_seal.json");
    FakeKeyApi api;
    Device bob(parties["bob"]["user"], parties["bob"]["device"], api);
    MemoryTables bobTables(bob.db.state);
    // The seal is opened with Bob's ordinary prekeys, so they have to be in the tables before
    // openIn runs.
    storeBobPrekeys(bobTables, parties["bob"]);
    const OwnDevice own = ownOf(parties["bob"]);
    Delivery d;
    d.door = Door::voiceKey;
    d.fromUser = doc["bot"]["user"];
    d.fromDevice = doc["bot"]["device"];
    d.msgType = 13;
    d.senderIsBot = true;
    d.channelId = doc["channelId"];
    d.keyVersion = doc["keyVersion"];
    // Refers to the same State as bobTables, so the prekeys stored above are visible here without
    // a transaction.
    MemoryTables t(bob.db.state);
    EXPECT_EQ(toHex(bob.sessions.openIn(t, &own, d, hexOf(doc["seal"]))), doc["seed"]);
}

TEST(Golden, AttachmentBlobs) {
    const auto doc = golden("attachment.json");
    const Bytes key = hexOf(doc["key"]);
    for (const auto& p : doc["padding"]) {
        // Both sides are read as std::size_t, so the comparison is between numbers of one type and
        // not between a number and a JSON value.
        EXPECT_EQ(paddedAttachmentLength(p["n"].get<std::size_t>()), p["padded"].get<std::size_t>()) << p["n"];
    }
    auto pattern = [](std::size_t n) {
        Bytes b(n);
        // Has to match the generator's filler exactly. The value wraps at 256: index 0 gives 7,
        // index 8 gives 255 and index 9 gives 286 - 256 = 30.
        for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + 7);
        return b;
    };
    for (const auto& b : doc["blobs"]) {
        // An entry either lists the full blob or, in the other branch, just its length, hash and
        // tail. The first kind also runs our padding; the second starts from a pattern that
        // already has the padded length.
        if (b.contains("blob")) {
            Bytes padded = padAttachmentPlaintext(pattern(b["plaintextLength"]));
            // ASSERT ends the test here, because with a wrong padded length the byte comparisons
            // below would say nothing useful.
            ASSERT_EQ(padded.size(), b["paddedLength"].get<std::size_t>());
            // Sealing takes nothing but the plaintext and the key, so the same input gives the
            // same blob and can be compared with the file.
            AttachmentBlob ours = sealAttachmentBlob(padded, key);
            EXPECT_EQ(toHex(ByteView(ours)), b["blob"]) << b["name"];
            // Opening gives back the padded plaintext; taking the padding off again is not part of
            // openAttachmentBlob.
            EXPECT_EQ(openAttachmentBlob(hexOf(b["blob"]), key), padded) << b["name"];
        } else {
            AttachmentBlob ours = sealAttachmentBlob(pattern(b["paddedLength"]), key);
            EXPECT_EQ(ours.size(), b["blobLength"].get<std::size_t>());
            EXPECT_EQ(toHex(sodiumSha256(ByteView(ours))), b["blobSha256"]);
            // The last 64 bytes are compared in the clear to help locate a difference that the
            // hash can only report. The blob must be at least that long, or the unsigned
            // subtraction would wrap.
            EXPECT_EQ(toHex(ByteView(ours).subspan(ours.size() - 64)), b["blobTail"]);
        }
    }
}

TEST(Golden, BotKeyTextAndVerifier) {
    const auto doc = golden("bot_key.json");
    BotSecretKey key(SecureBytes(ByteView(hexOf(doc["key"]))));
    // The text form depends on the bot's user id as well as on the key, while the verifier below
    // is computed from the key alone.
    EXPECT_EQ(key.textFor(doc["botUserId"].get<std::string>()), doc["text"]);
    EXPECT_EQ(key.verifierBase64(), doc["verifierBase64"]);
}
