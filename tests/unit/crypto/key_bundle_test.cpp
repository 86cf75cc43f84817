/*
 * Tests which key bundles a sender accepts and how identity keys are pinned to a device. The
 * bundle test publishes one valid bundle, damages a fresh copy of it for each table row and
 * compares the part and reason of the refusal, where two empty strings mean accepted. The pin test
 * works directly on in-memory tables: a first sight passes, the identity is pinned, and a later
 * identity has to match the pin. Pins of devices and bots are kept apart by their kind.
 */
#include "crypto_world.h"

#include <gtest/gtest.h>

using namespace kavru;
using namespace kavru::crypto;
using namespace kavru::crypto::test;

namespace {

// Turns a refusal into a pair that the table can compare. Exceptions of other types pass through
// and fail the test.
std::pair<std::string, std::string> refusalOf(const KeyBundle& b) {
    try {
        checkBundle(b);
    } catch (const BundleRefused& e) {
        return {e.part(), e.reason()};
    }
    return {"", ""};
}

}  // namespace

TEST(KeyBundles, Checks) {
    FakeKeyApi api;
    Device bob(kBobId, 2, api);
    bob.publish(api);
    Published& p = api.devices[{kBobId, 2}];
    const KeyBundle full = api.bundleOf(p);
    OwnIdentity own = sync(bob.keys.ownIdentity());
    // Signs with Bob's real signing seed but for a slot of the caller's choice. The signature is
    // genuine, so a refusal shows that the slot is part of what is signed.
    auto signedWith = [&](PrekeySlot signAs, const Prekey& k) {
        Prekey out = k;
        out.signature = ed25519Sign(own.signingSeed.span(), *prekeySigned(signAs, k.id, k.publicKey));
        return out;
    };
    struct Case {
        const char* name;
        std::function<void(KeyBundle&)> change;
        std::pair<std::string, std::string> refusal;
    };
    // Signatures of classic one-time prekeys are not a ground for refusal, whether missing or
    // wrong, whereas a post-quantum one-time prekey with a signature for another slot is refused.
    const std::vector<Case> cases = {
        {"complete", [](KeyBundle&) {}, {"", ""}},
        {"post-quantum one-time only",
         [](KeyBundle& b) { b.pqWeeklyPrekey.reset(); },
         {"bundle", "missing-weekly-prekey"}},
        {"no post-quantum prekey",
         [](KeyBundle& b) {
             // Removes the classic weekly prekey too, which fixes the order of the checks: with
             // both faults present, the missing post-quantum prekey is the one reported.
             b.pqWeeklyPrekey.reset();
             b.pqOneTimePrekey.reset();
             b.weeklyPrekey.reset();
         },
         {"bundle", "missing-pq-prekey"}},
        {"no weekly prekey", [](KeyBundle& b) { b.weeklyPrekey.reset(); }, {"bundle", "missing-weekly-prekey"}},
        {"one-time without signature", [](KeyBundle& b) { b.oneTimePrekey->signature.reset(); }, {"", ""}},
        {"one-time with a wrong signature", [](KeyBundle& b) { b.oneTimePrekey->signature = Bytes(64, 1); }, {"", ""}},
        {"weekly post-quantum signed as one-time",
         [&](KeyBundle& b) { b.pqWeeklyPrekey = signedWith(PrekeySlot::pqOneTimePrekey, *b.pqWeeklyPrekey); },
         {"pqWeeklyPrekey", "signature"}},
        {"one-time post-quantum signed as weekly",
         [&](KeyBundle& b) { b.pqOneTimePrekey = signedWith(PrekeySlot::pqWeeklyPrekey, *b.pqOneTimePrekey); },
         {"pqOneTimePrekey", "signature"}},
        {"weekly carries an ML-KEM key",
         [&](KeyBundle& b) { b.weeklyPrekey->publicKey = b.pqWeeklyPrekey->publicKey; },
         {"weeklyPrekey", "encoding"}},
        {"weekly low-order key",
         [&](KeyBundle& b) { b.weeklyPrekey->publicKey = encodeKey(KeyKind::x25519, Bytes(32, 0)); },
         {"weeklyPrekey", "weak-key"}},
        {"missing weekly signature",
         [](KeyBundle& b) { b.weeklyPrekey->signature.reset(); },
         {"weeklyPrekey", "signature"}},
        {"identity signature of 63 bytes",
         [](KeyBundle& b) { b.identity.signature.pop_back(); },
         {"identity", "signature"}},
        {"identity signing key encoding",
         [](KeyBundle& b) { b.identity.signingKey[0] = 1; },
         {"identity", "signing-key-encoding"}},
        {"identity agreement key low order",
         [](KeyBundle& b) { b.identity.agreementKey = encodeKey(KeyKind::x25519, Bytes(32, 0)); },
         {"identity", "agreement-key-weak"}},
    };
    for (const auto& c : cases) {
        // Each case changes its own copy, so `full` stays valid for the next one.
        KeyBundle b = full;
        c.change(b);
        EXPECT_EQ(refusalOf(b), c.refusal) << c.name;
    }
    EXPECT_STREQ(BundleRefused("bundle", "missing-pq-prekey").what(), "BundleRefused(bundle, missing-pq-prekey)");
}

TEST(KeyBundles, Pins) {
    FakeKeyApi api;
    Device bob(kBobId, 2, api);
    bob.publish(api);
    IdentityKey id = sync(bob.keys.identity());
    MemoryDatabase db;
    MemoryTables t(db.state);
    KeyPins devices("device"), bots("bot");
    devices.check(t, kBobId, 2, id);  // first sight passes
    devices.pinOnFirstSight(t, kBobId, 2, id);
    EXPECT_NO_THROW(devices.check(t, kBobId, 2, id));
    // Changes the agreement key alone. The signing key still equals the pinned one, so the refusal
    // proves that the pin covers the agreement key as well.
    IdentityKey otherAgreement = id;
    otherAgreement.agreementKey = encodeKey(KeyKind::x25519, x25519PublicKey(sodiumRandomBytes(32)));
    EXPECT_EQ(reasonOf([&] { devices.check(t, kBobId, 2, otherAgreement); }), "pin");
    // The same user and device under the other kind is another pin.
    EXPECT_NO_THROW(bots.check(t, kBobId, 2, otherAgreement));
    bots.pinOnFirstSight(t, kBobId, 2, otherAgreement);
    // A pin is never replaced.
    devices.pinOnFirstSight(t, kBobId, 2, otherAgreement);
    // Had the second pinOnFirstSight overwritten the pin, the original identity would be refused
    // here.
    EXPECT_NO_THROW(devices.check(t, kBobId, 2, id));
}
