// Published Wycheproof vectors, read in place. Where our strict rules refuse
// what a vector accepts, the case says why.

#include "core/crypto/primitives.h"

#include "test_util.h"

#include <gtest/gtest.h>

using namespace kavru;
using namespace kavru::crypto;
using namespace kavru::crypto::test;

namespace {

// Runs f and hands back the reason of a strict refusal as a plain string. A call that finishes
// normally reaches the last return, so callers tell acceptance from refusal by the string alone.
// An exception that is not a StrictCheckRefused escapes and fails the test, which keeps argument
// errors from being mistaken for refusals of input.
std::string refusalOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const StrictCheckRefused& e) {
        return e.reason();
    }
    return "";
}

}  // namespace

TEST(Wycheproof, X25519) {
    auto doc = wycheproof("x25519_test.json");
    int checked = 0;
    for (const auto& group : doc["testGroups"]) {
        for (const auto& t : group["tests"]) {
            const int id = t["tcId"].get<int>();
            Bytes priv = hexOf(t["private"]), pub = hexOf(t["public"]), shared = hexOf(t["shared"]);
            const std::string result = t["result"];
            // The split goes by flag and not by result, because Wycheproof also marks other
            // unusual keys as acceptable. Those go to the second branch, where the computed secret
            // must still match.
            if (hasFlag(t, "LowOrderPublic") || hasFlag(t, "ZeroSharedSecret")) {
                // Wycheproof marks these acceptable; we refuse them on purpose:
                // a low-order key would let a peer force a known shared secret.
                const std::string reason = refusalOf([&] { x25519(priv, pub); });
                EXPECT_TRUE(reason == "low-order-public-key" || reason == "zero-output") << "tcId " << id;
                EXPECT_NE(result, "valid") << "tcId " << id;
            } else {
                // Stops the whole test, unlike the EXPECT checks: an invalid vector here would
                // mean the branches no longer fit the file.
                ASSERT_NE(result, "invalid") << "tcId " << id;
                SecureBytes got = x25519(priv, pub);
                EXPECT_EQ(toHex(got.span()), toHex(shared)) << "tcId " << id;
            }
            ++checked;
        }
    }
    // A missing testGroups key reads as null and loops zero times, which would otherwise pass
    // without checking anything. The floor catches an empty or cut-down file.
    EXPECT_GT(checked, 500);
}

TEST(Wycheproof, Ed25519) {
    auto doc = wycheproof("ed25519_test.json");
    for (const auto& group : doc["testGroups"]) {
        Bytes pk = hexOf(group["publicKey"]["pk"]);
        for (const auto& t : group["tests"]) {
            const int id = t["tcId"].get<int>();
            Bytes msg = hexOf(t["msg"]), sig = hexOf(t["sig"]);
            // Verification reports failure by throwing, so the reason is the whole outcome.
            // Malformed signatures must also end in a strict refusal, since another exception type
            // would escape refusalOf.
            const std::string reason = refusalOf([&] { ed25519Verify(pk, msg, sig); });
            if (t["result"] == "valid") {
                EXPECT_EQ(reason, "") << "tcId " << id;
            } else {
                // Everything not marked valid must be refused, but the reason is left open and
                // only its presence is checked.
                EXPECT_NE(reason, "") << "tcId " << id << " " << t["comment"];
            }
        }
    }
}

TEST(Wycheproof, AesGcm) {
    auto doc = wycheproof("aes_gcm_test.json");
    int checked = 0;
    for (const auto& group : doc["testGroups"]) {
        const int keySize = group["keySize"], ivSize = group["ivSize"];
        for (const auto& t : group["tests"]) {
            const int id = t["tcId"].get<int>();
            Bytes key = hexOf(t["key"]), iv = hexOf(t["iv"]), aad = hexOf(t["aad"]), msg = hexOf(t["msg"]);
            Bytes sealed = hexOf(t["ct"]);
            Bytes tag = hexOf(t["tag"]);
            // The vectors keep ciphertext and tag apart, while seal and open work on one buffer
            // with the tag at the end. A 20-byte ciphertext with a 16-byte tag becomes 36 bytes.
            sealed.insert(sealed.end(), tag.begin(), tag.end());
            // The sizes in the file are in bits: 256 is a 32-byte key and 96 a 12-byte nonce.
            if (keySize != 256 || ivSize != 96) {
                // Only AES-256 with 96-bit nonces is ever used; other shapes are
                // argument errors of our own material, never a refusal.
                EXPECT_THROW(aes256GcmOpen(key, iv, sealed, aad), crypto::ArgumentError) << "tcId " << id;
                continue;
            }
            if (t["result"] == "valid") {
                EXPECT_EQ(toHex(aes256GcmSeal(key, iv, msg, aad)), toHex(sealed)) << "tcId " << id;
                EXPECT_EQ(toHex(aes256GcmOpen(key, iv, sealed, aad)), toHex(msg)) << "tcId " << id;
            } else {
                // Failed authentication has one reason, whichever of the inputs was altered.
                EXPECT_EQ(refusalOf([&] { aes256GcmOpen(key, iv, sealed, aad); }), "aead") << "tcId " << id;
            }
            ++checked;
        }
    }
    // Counts only the supported shape, because the other vectors leave the loop by continue before
    // the increment.
    EXPECT_GT(checked, 60);
}

TEST(Wycheproof, HkdfSha256) {
    auto doc = wycheproof("hkdf_sha256_test.json");
    for (const auto& group : doc["testGroups"]) {
        for (const auto& t : group["tests"]) {
            const int id = t["tcId"].get<int>();
            Bytes ikm = hexOf(t["ikm"]), salt = hexOf(t["salt"]), info = hexOf(t["info"]);
            const std::size_t size = t["size"].get<std::size_t>();
            // HKDF with SHA-256 can produce at most 255 × 32 = 8160 bytes, so a longer request has
            // no correct answer.
            if (t["result"] == "invalid") {
                EXPECT_THROW(hkdfSha256(ikm, ByteView(info), size, salt), crypto::ArgumentError) << "tcId " << id;
                continue;
            }
            // The arithmetic, whatever the info bytes.
            Bytes out(size);
            // Mind the argument order: salt directly follows info here, while hkdfSha256 takes the
            // size between them. The output length is that of the buffer, which is why out is
            // sized beforehand.
            crypto::detail::hkdfSha256Unchecked(ikm, info, salt, out);
            EXPECT_EQ(toHex(out), t["okm"].get<std::string>()) << "tcId " << id;
            // Our labels are ASCII: a non-ASCII info is an argument error.
            bool ascii = true;
            // Byte 127 still counts as ASCII and 128 does not. An empty info passes, as the loop
            // never runs.
            for (uint8_t b : info) ascii = ascii && b < 128;
            if (ascii) {
                EXPECT_EQ(toHex(hkdfSha256(ikm, ByteView(info), size, salt).span()), t["okm"].get<std::string>());
            } else {
                EXPECT_THROW(hkdfSha256(ikm, ByteView(info), size, salt), crypto::ArgumentError) << "tcId " << id;
            }
        }
    }
}

TEST(Wycheproof, HmacSha256) {
    auto doc = wycheproof("hmac_sha256_test.json");
    for (const auto& group : doc["testGroups"]) {
        // The file gives tag sizes in bits, so 128 means the first 16 bytes of the 32-byte HMAC.
        const std::size_t tagBytes = group["tagSize"].get<std::size_t>() / 8;
        for (const auto& t : group["tests"]) {
            Bytes full = sodiumHmacSha256(hexOf(t["key"]), hexOf(t["msg"]));
            Bytes tag = hexOf(t["tag"]);
            // Truncated tags are compared with the front of the full HMAC, so both full and
            // shortened vectors go through the same check.
            const bool same = sameBytes(ByteView(full).subspan(0, tagBytes), tag);
            // One comparison covers both directions: a valid tag must match and an invalid one
            // must not.
            EXPECT_EQ(same, t["result"] == "valid") << "tcId " << t["tcId"];
        }
    }
}

// The result field is not consulted, so each vector in the file has to be a valid one. Keys are
// compared as hex text, which relies on toHex using the same letter case as the file.
TEST(Wycheproof, MlKemKeygenFromSeed) {
    auto doc = wycheproof("mlkem_768_keygen_seed_test.json");
    for (const auto& group : doc["testGroups"]) {
        for (const auto& t : group["tests"]) {
            Bytes seed = hexOf(t["seed"]);
            EXPECT_EQ(toHex(mlkem768EncapsulationKey(seed)), t["ek"].get<std::string>()) << "tcId " << t["tcId"];
            EXPECT_EQ(toHex(crypto::detail::mlkem768ExpandedDecapsulationKey(seed)), t["dk"].get<std::string>())
                << "tcId " << t["tcId"];
        }
    }
}

TEST(Wycheproof, MlKemEncapsulation) {
    auto doc = wycheproof("mlkem_768_encaps_test.json");
    for (const auto& group : doc["testGroups"]) {
        for (const auto& t : group["tests"]) {
            const int id = t["tcId"].get<int>();
            Bytes ek = hexOf(t["ek"]), m = hexOf(t["m"]);
            if (t["result"] == "valid") {
                // Passing m in fixes the randomness of the encapsulation, which makes the
                // ciphertext and secret repeatable and lets them be compared with the vector.
                Encapsulation e = mlkem768Encapsulate(ek, m);
                EXPECT_EQ(toHex(e.ciphertext), t["c"].get<std::string>()) << "tcId " << id;
                EXPECT_EQ(toHex(e.sharedSecret.span()), t["K"].get<std::string>()) << "tcId " << id;
            } else {
                const std::string reason = refusalOf([&] { mlkem768Encapsulate(ek, m); });
                // An ML-KEM-768 encapsulation key has 3 × 384 + 32 = 1184 bytes. At that length
                // the refusal must come from a coefficient not reduced below the modulus 3329; at
                // another length the length must be the reason, whatever the contents.
                const std::string expected =
                    ek.size() == 1184 ? "encapsulation-key-modulus" : "encapsulation-key-length";
                EXPECT_EQ(reason, expected) << "tcId " << id;
            }
        }
    }
}

TEST(Wycheproof, MlKemSemiExpandedDecapsulation) {
    auto doc = wycheproof("mlkem_768_semi_expanded_decaps_test.json");
    for (const auto& group : doc["testGroups"]) {
        for (const auto& t : group["tests"]) {
            const int id = t["tcId"].get<int>();
            Bytes dk = hexOf(t["dk"]), c = hexOf(t["c"]);
            // The order of the branches matters: the flags for wrong lengths are taken out first,
            // so the last branch can expect a single reason.
            if (t["result"] == "valid") {
                // Includes malleated ciphertexts: implicit rejection gives the
                // vector's pseudo-random secret.
                SecureBytes k = crypto::detail::mlkem768DecapsulateExpanded(dk, c);
                EXPECT_EQ(toHex(k.span()), t["K"].get<std::string>()) << "tcId " << id;
            } else if (hasFlag(t, "IncorrectCiphertextLength")) {
                EXPECT_EQ(refusalOf([&] { crypto::detail::mlkem768DecapsulateExpanded(dk, c); }), "ciphertext-length");
                // The seed form refuses the same way.
                EXPECT_EQ(refusalOf([&] { mlkem768Decapsulate(Bytes(64, 1), c); }), "ciphertext-length");
            } else if (hasFlag(t, "IncorrectDecapsulationKeyLength")) {
                // Only seeds are stored; an expanded key of another length is
                // our own programming error.
                EXPECT_THROW(crypto::detail::mlkem768DecapsulateExpanded(dk, c), crypto::ArgumentError)
                    << "tcId " << id;
            } else {
                // What remains has no length flag, so the contents of the key must be refused.
                // This is a strict refusal, unlike the wrong key length above, which is an
                // argument error.
                EXPECT_EQ(refusalOf([&] { crypto::detail::mlkem768DecapsulateExpanded(dk, c); }), "decapsulation-key")
                    << "tcId " << id;
            }
        }
    }
}
