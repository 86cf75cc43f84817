/*
 * Pins down which inputs the key agreement, signature, KEM, key derivation and cipher functions
 * turn away, and checks their results by round trips and published vectors. Many tests are tables:
 * a lambda makes the call, a helper turns the expected exception into a string, and the row holds
 * that string, empty for acceptance. The exact reason matters, because it shows which check fired
 * first when an input breaks several rules. Signed supplies one valid key, message and signature
 * that the Ed25519 tests then damage one part at a time.
 */
#include "core/crypto/primitives.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace kavru;
using namespace kavru::crypto;
using kavru::crypto::test::hex;

namespace {

// Returns the reason of a StrictCheckRefused, or an empty string if the call went through. An
// exception of an unrelated type is not caught here, so it fails the test instead of passing for a
// refusal.
std::string refusalOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const StrictCheckRefused& e) {
        return e.reason();
    }
    return "";
}

// Joins the argument's name and the text, as in "seed: must be 32 bytes", so one comparison pins
// both which argument is blamed and how.
std::string argumentErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const crypto::ArgumentError& e) {
        return e.name() + ": " + e.message();
    }
    return "";
}

// Numbers such as p and L are written here with the highest digit first, while Curve25519 keys and
// scalars are stored lowest byte first. Reversing puts the final "ed" of p into byte 0. The hex
// must have all 64 digits to give 32 bytes.
Bytes le32(const std::string& bigEndianHex) {
    Bytes b = hex(bigEndianHex);
    return Bytes(b.rbegin(), b.rend());
}

// A valid Ed25519 key pair and signature over "m".
struct Signed {
    // Members are initialised in the order they are declared: pk needs seed, and sig needs both
    // seed and msg, so sig has to stay last.
    Bytes seed = Bytes(32, 7);
    Bytes pk = ed25519PublicKey(seed);
    Bytes msg = {'m'};
    Bytes sig = ed25519Sign(seed, msg);
};

}  // namespace

TEST(Primitives, X25519PublicKeyChecks) {
    struct Case {
        const char* name;
        Bytes key;
        std::string reason;
    };
    const std::string p = "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed";
    Bytes order8 = hex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800");
    Bytes order8Top = order8;
    // X25519 ignores the top bit of the last byte, so this is another spelling of the same point.
    // A check that compared the raw bytes without clearing the bit would let it through.
    order8Top[31] |= 0x80;
    Bytes one(32, 0);
    one[0] = 1;
    Bytes oneTop = one;
    oneTop[31] = 0x80;
    Bytes pMinus1 = le32("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffec");
    Bytes pPlus1 = le32("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffee");
    Bytes pPlus2 = le32("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffef");
    Bytes nine(32, 0);
    nine[0] = 9;
    // Modulo p = 2^255 - 19 the values p - 1, p and p + 1 are -1, 0 and 1, all of low order. p + 2
    // reduces to 2, which is not, so it is accepted: an unreduced X25519 key is no reason for
    // refusal in itself, unlike an unreduced y in an Ed25519 key.
    const Case cases[] = {
        {"zero", Bytes(32, 0), "low-order-public-key"},
        {"one", one, "low-order-public-key"},
        {"one with top bit", oneTop, "low-order-public-key"},
        {"order 8", order8, "low-order-public-key"},
        {"order 8 with top bit (bit cleared first)", order8Top, "low-order-public-key"},
        {"p - 1", pMinus1, "low-order-public-key"},
        {"p", le32(p), "low-order-public-key"},
        {"p + 1", pPlus1, "low-order-public-key"},
        {"p + 2 is accepted", pPlus2, ""},
        {"base point", nine, ""},
        {"31 bytes", Bytes(31, 9), "public-key-length"},
        {"33 bytes", Bytes(33, 9), "public-key-length"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusalOf([&] { x25519CheckPublicKey(c.key); }), c.reason) << c.name;
    }
}

TEST(Primitives, X25519LengthsAndZeroOutput) {
    Bytes nine(32, 0);
    nine[0] = 9;
    // A private key of the wrong length is the caller's mistake and gives an ArgumentError, while
    // a public key of the wrong length is a refusal with a reason, as the 33-byte case below
    // shows.
    EXPECT_EQ(argumentErrorOf([&] { x25519(Bytes(31, 1), nine); }), "privateKey: must be 32 bytes");
    EXPECT_EQ(argumentErrorOf([&] { x25519(Bytes(33, 1), nine); }), "privateKey: must be 32 bytes");
    EXPECT_EQ(argumentErrorOf([&] { x25519PublicKey(Bytes(31, 1)); }), "privateKey: must be 32 bytes");
    EXPECT_EQ(refusalOf([&] { x25519(Bytes(32, 1), Bytes(33, 9)); }), "public-key-length");
    // Both sides agree.
    Bytes a = sodiumRandomBytes(32), b = sodiumRandomBytes(32);
    SecureBytes ab = x25519(a, x25519PublicKey(b));
    SecureBytes ba = x25519(b, x25519PublicKey(a));
    EXPECT_TRUE(ab == ba);
}

TEST(Primitives, Ed25519PublicKeyChecks) {
    const std::string p = "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed";
    Bytes neutral(32, 0);
    neutral[0] = 1;  // y = 1, x = 0
    Bytes yIsP = le32(p);
    Bytes yAboveP = le32("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffee");
    // Zero has no negative, so the sign bit makes a second spelling of the neutral element. It is
    // expected to fail as an encoding, not as a small-order point, which shows that the encoding
    // is judged first.
    Bytes zeroXWithSign = neutral;
    zeroXWithSign[31] |= 0x80;  // x = 0 with the sign bit
    // (0, -1) has order 2.
    Bytes order2 = le32("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffec");
    // y = 2 is not on the curve (u/v is not a square).
    Bytes notOnCurve(32, 0);
    notOnCurve[0] = 2;
    Signed s;
    struct Case {
        const char* name;
        Bytes key;
        std::string reason;
    };
    // y = p + 1 would reduce to 1, the neutral element, yet its reason is the encoding: reduction
    // must not happen before the range check. The neutral element and (0, -1) are encoded properly
    // and reach the small-order check.
    const Case cases[] = {
        {"valid key", s.pk, ""},
        {"y = p", yIsP, "public-key-encoding"},
        {"y > p", yAboveP, "public-key-encoding"},
        {"x = 0 with the sign bit", zeroXWithSign, "public-key-encoding"},
        {"neutral element", neutral, "public-key-small-order"},
        {"order 2", order2, "public-key-small-order"},
        {"not on the curve", notOnCurve, "public-key-encoding"},
        {"31 bytes", Bytes(31, 1), "public-key-length"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusalOf([&] { ed25519CheckPublicKey(c.key); }), c.reason) << c.name;
    }
}

TEST(Primitives, Ed25519VerifyOrderOfRefusals) {
    Signed s;
    const std::string L = "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed";
    const std::string Lminus1 = "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ec";
    // A signature is 32 bytes of R followed by 32 bytes of S, so this swaps S and leaves R as
    // signed.
    auto withS = [&](const std::string& beHex) {
        Bytes sig = s.sig;
        Bytes sBytes = le32(beHex);
        std::copy(sBytes.begin(), sBytes.end(), sig.begin() + 32);
        return sig;
    };
    Bytes neutral(32, 0);
    neutral[0] = 1;
    Bytes sigSmallR = s.sig;
    std::copy(neutral.begin(), neutral.end(), sigSmallR.begin());
    Bytes sigBadR = s.sig;
    std::fill(sigBadR.begin(), sigBadR.begin() + 32, 0xff);  // y >= p
    Bytes flipped = s.sig;
    flipped[5] ^= 1;
    Bytes other = {'n'};
    struct Case {
        const char* name;
        Bytes pk;
        Bytes msg;
        Bytes sig;
        std::string reason;
    };
    // Rows with two faults fix the order of the checks. S = L together with the neutral key gives
    // s-out-of-range, so S is checked before the key's order. L is the group order and S must stay
    // below it: L - 1 passes the range check and fails only at the equation.
    const Case cases[] = {
        {"good", s.pk, s.msg, s.sig, ""},
        {"key 31 bytes", Bytes(31, 1), s.msg, s.sig, "public-key-length"},
        {"signature 63 bytes", s.pk, s.msg, Bytes(s.sig.begin(), s.sig.end() - 1), "signature-length"},
        {"S = L", s.pk, s.msg, withS(L), "s-out-of-range"},
        {"S = L - 1 goes on to the equation", s.pk, s.msg, withS(Lminus1), "verify-equation"},
        {"S = L before a bad key", neutral, s.msg, withS(L), "s-out-of-range"},
        {"small-order key", neutral, s.msg, s.sig, "public-key-small-order"},
        {"R does not decode", s.pk, s.msg, sigBadR, "r-encoding"},
        {"R of small order", s.pk, s.msg, sigSmallR, "r-small-order"},
        {"other message", s.pk, other, s.sig, "verify-equation"},
        {"flipped R byte", s.pk, s.msg, flipped, ""},
    };
    for (const auto& c : cases) {
        std::string got = refusalOf([&] { ed25519Verify(c.pk, c.msg, c.sig); });
        // Byte 5 belongs to R. About half of all y values have no matching x on the curve, so a
        // changed R may fail to decode or may decode to another point. Any refusal will do, and
        // the empty reason in this row is not compared.
        if (std::string(c.name) == "flipped R byte") {
            EXPECT_FALSE(got.empty()) << c.name;  // r-encoding or verify-equation
        } else {
            EXPECT_EQ(got, c.reason) << c.name;
        }
    }
    EXPECT_EQ(argumentErrorOf([&] { ed25519Sign(Bytes(31, 1), s.msg); }), "seed: must be 32 bytes");
    EXPECT_EQ(argumentErrorOf([&] { ed25519PublicKey(Bytes(33, 1)); }), "seed: must be 32 bytes");
}

TEST(Primitives, MlKemModulusCheck) {
    // 3328 in every coefficient: bytes 0x00 0x0D 0xD0 repeat (c0 = 0xD00, c1 = 0xD00).
    Bytes max(1184, 0);
    for (std::size_t i = 0; i < 1152; i += 3) {
        max[i] = 0x00;
        max[i + 1] = 0x0D;
        max[i + 2] = 0xD0;
    }
    EXPECT_EQ(refusalOf([&] { mlkem768CheckEncapsulationKey(max); }), "");
    Bytes firstOver = max;
    firstOver[0] = 0x01;  // c0 = 3329
    EXPECT_EQ(refusalOf([&] { mlkem768CheckEncapsulationKey(firstOver); }), "encapsulation-key-modulus");
    Bytes lastOver = max;
    // Index 1150 is the middle byte of the last triple, 1149 to 1151. Its low half stays D, so c0
    // remains 3328 and the second coefficient alone goes over. This catches a loop that stops one
    // coefficient early.
    lastOver[1150] = 0x1D;  // c1 of the last triple = 1 + 16*0xD0 = 3329
    EXPECT_EQ(refusalOf([&] { mlkem768CheckEncapsulationKey(lastOver); }), "encapsulation-key-modulus");
    Bytes tailIgnored = max;
    // The last 32 bytes are a seed and not coefficients, so they may take any value. Running the
    // modulus check over them would refuse good keys.
    std::fill(tailIgnored.begin() + 1152, tailIgnored.end(), 0xff);
    EXPECT_EQ(refusalOf([&] { mlkem768CheckEncapsulationKey(tailIgnored); }), "");
    EXPECT_EQ(refusalOf([&] { mlkem768CheckEncapsulationKey(Bytes(1183, 0)); }), "encapsulation-key-length");
    EXPECT_EQ(refusalOf([&] { mlkem768EncapsulationKey(Bytes(63, 0)); }), "seed-length");
    EXPECT_EQ(refusalOf([&] { mlkem768Decapsulate(Bytes(65, 0), Bytes(1088, 0)); }), "seed-length");
    EXPECT_EQ(refusalOf([&] { mlkem768Decapsulate(Bytes(64, 0), Bytes(1087, 0)); }), "ciphertext-length");
    // The key comes from a well-formed 64-byte seed so that the short randomness is the one thing
    // wrong with the call.
    EXPECT_EQ(argumentErrorOf([&] { mlkem768Encapsulate(mlkem768EncapsulationKey(Bytes(64, 1)), Bytes(31, 0)); }),
              "randomness: must be 32 bytes");
    // Encapsulation runs the modulus check itself, so a caller who skipped the separate check
    // still gets the refusal.
    EXPECT_EQ(refusalOf([&] { mlkem768Encapsulate(firstOver, Bytes(32, 0)); }), "encapsulation-key-modulus");
}

TEST(Primitives, MlKemRoundTrip) {
    // The 64-byte seed serves as the private key: the encapsulation key is derived from it, and
    // decapsulation takes the seed again.
    Bytes seed = sodiumRandomBytes(64);
    Encapsulation e = mlkem768Encapsulate(mlkem768EncapsulationKey(seed), sodiumRandomBytes(32));
    EXPECT_EQ(e.ciphertext.size(), 1088u);
    EXPECT_TRUE(mlkem768Decapsulate(seed, e.ciphertext) == e.sharedSecret);
}

TEST(Primitives, HkdfLimits) {
    Bytes salt(32, 0), ikm(32, 1);
    // HKDF numbers its blocks with one byte starting at 1, so SHA-256 can give at most 255 * 32 =
    // 8160 bytes.
    EXPECT_EQ(hkdfSha256(ikm, "x", 8160, salt).size(), 8160u);
    EXPECT_EQ(argumentErrorOf([&] { hkdfSha256(ikm, "x", 8161, salt); }), "length: must be 1 to 8160 bytes");
    EXPECT_EQ(argumentErrorOf([&] { hkdfSha256(ikm, "x", 0, salt); }), "length: must be 1 to 8160 bytes");
    // 0 and 127 are the two ends of the ASCII range and 128 is the first byte outside it. A zero
    // byte inside info is therefore allowed.
    Bytes ascii = {0, 65, 127};
    EXPECT_EQ(hkdfSha256(ikm, ByteView(ascii), 32, salt).size(), 32u);
    Bytes high = {65, 128};
    EXPECT_EQ(argumentErrorOf([&] { hkdfSha256(ikm, ByteView(high), 32, salt); }), "info: must be ASCII");
}

TEST(Primitives, HkdfRfc5869) {
    // RFC 5869 A.1 and A.3 (the latter with an empty salt and info).
    Bytes ikm = hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
    Bytes salt = hex("000102030405060708090a0b0c");
    Bytes info = hex("f0f1f2f3f4f5f6f7f8f9");
    // The RFC's info is not ASCII, which our labels always are.
    EXPECT_THROW(hkdfSha256(ikm, ByteView(info), 42, salt), crypto::ArgumentError);
    SecureBytes okm(42);
    // The output length is taken from the span, 42 bytes here. The argument order is key material,
    // info, salt.
    crypto::detail::hkdfSha256Unchecked(ikm, info, salt, okm.span());
    EXPECT_EQ(toHex(okm.span()),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    SecureBytes okm3 = hkdfSha256(ikm, ByteView(), 42, ByteView());
    EXPECT_EQ(toHex(okm3.span()),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
    // This wrapper takes info first and then the key material, and it accepts the non-ASCII info
    // that hkdfSha256 refused above. It returns 32 bytes. Shorter HKDF output is a prefix of
    // longer output, so it must equal the first 32 of the 42 bytes.
    SecureBytes viaUtils = CryptoUtils::hkdfSha256(ByteView(info), ikm, salt);
    EXPECT_EQ(toHex(viaUtils.span()), toHex(okm.span().subspan(0, 32)));
}

TEST(Primitives, HmacRfc4231) {
    // RFC 4231 test cases 1 and 6 (a key longer than the block).
    EXPECT_EQ(toHex(sodiumHmacSha256(Bytes(20, 0x0b), bytesOf("Hi There"))),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    // SHA-256 works on 64-byte blocks, so HMAC first replaces this 131-byte key with its hash.
    EXPECT_EQ(
        toHex(sodiumHmacSha256(Bytes(131, 0xaa), bytesOf("Test Using Larger Than Block-Size Key - Hash Key First"))),
        "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(Primitives, AesGcmBoundaries) {
    Bytes key(32, 3), nonce(12, 4);
    Bytes empty = aes256GcmSeal(key, nonce, {}, {});
    // GCM adds a 16-byte tag and no padding, so sealing nothing leaves the tag alone. With 15
    // bytes there is not even a whole tag, and that gives the same "aead" reason as a tag that
    // does not match.
    ASSERT_EQ(empty.size(), 16u);
    EXPECT_TRUE(aes256GcmOpen(key, nonce, empty, {}).empty());
    EXPECT_EQ(refusalOf([&] { aes256GcmOpen(key, nonce, Bytes(empty.begin(), empty.end() - 1), {}); }), "aead");
    Bytes ad = {1};
    Bytes sealed = aes256GcmSeal(key, nonce, bytesOf("hello"), ad);
    EXPECT_EQ(stringOf(aes256GcmOpen(key, nonce, sealed, ad)), "hello");
    EXPECT_EQ(refusalOf([&] { aes256GcmOpen(key, nonce, sealed, {}); }), "aead");
    EXPECT_EQ(argumentErrorOf([&] { aes256GcmSeal(Bytes(16, 1), nonce, {}, {}); }), "key: must be 32 bytes");
    EXPECT_EQ(argumentErrorOf([&] { aes256GcmOpen(key, Bytes(16, 1), sealed, {}); }), "nonce: must be 12 bytes");
}

TEST(Primitives, EncodedKeys) {
    struct Case {
        const char* name;
        KeyKind kind;
        Bytes encoded;
        std::string reason;
    };
    Bytes ed33(33, 5);
    ed33[0] = 2;
    Bytes startsWith1(33, 5);
    startsWith1[0] = 1;
    Bytes startsWith3(33, 5);
    startsWith3[0] = 3;
    Bytes ed34(34, 5);
    ed34[0] = 2;
    Bytes kem(1185, 0);
    kem[0] = 16;
    // An encoded key is one type byte and then the raw key: 1 for x25519, 2 for ed25519, 16 for
    // mlkem768. A known type of the wrong kind (1) and a type that does not exist (3) have
    // separate reasons. Empty input fails on its length, as it has no type byte to judge.
    const Case cases[] = {
        {"ed25519 ok", KeyKind::ed25519, ed33, ""},
        {"type mismatch", KeyKind::ed25519, startsWith1, "type-mismatch"},
        {"unknown type", KeyKind::ed25519, startsWith3, "unknown-type"},
        {"too long", KeyKind::ed25519, ed34, "length"},
        {"empty", KeyKind::x25519, {}, "length"},
        {"mlkem ok", KeyKind::mlkem768, kem, ""},
        {"mlkem short", KeyKind::mlkem768, Bytes(kem.begin(), kem.end() - 1), "length"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusalOf([&] { decodeKey(c.kind, c.encoded); }), c.reason) << c.name;
    }
    EXPECT_EQ(decodeKey(KeyKind::ed25519, ed33), Bytes(32, 5));
    EXPECT_EQ(encodeKey(KeyKind::x25519, Bytes(32, 5)).front(), 1);
    // encodeKey wants the raw key, and 1185 is the length with the type byte already added.
    EXPECT_EQ(argumentErrorOf([&] { encodeKey(KeyKind::mlkem768, Bytes(1185, 0)); }),
              "key: a mlkem768 key is 1184 bytes");
}

TEST(Primitives, UuidBytesAndSameBytes) {
    Bytes expected = hex("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(uuidBytes("01234567-89ab-cdef-0123-456789abcdef"), expected);
    EXPECT_EQ(uuidBytes("0123456789ABCDEF0123456789ABCDEF"), expected);
    // Dashes and letter case do not matter, but there must be 32 hex digits. This input has 31,
    // and the next has 32 characters ending in a "g".
    EXPECT_THROW(uuidBytes("0123456789abcdef0123456789abcde"), FormatError);
    EXPECT_THROW(uuidBytes("0123456789abcdef0123456789abcdeg"), FormatError);
    try {
        uuidBytes("abc");
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "not a UUID");
    }
    EXPECT_TRUE(sameBytes(Bytes{1, 2}, Bytes{1, 2}));
    EXPECT_FALSE(sameBytes(Bytes{1, 2}, Bytes{1, 3}));
    EXPECT_FALSE(sameBytes(Bytes{1, 2}, Bytes{1}));
    EXPECT_TRUE(sameBytes(Bytes{}, Bytes{}));
}

TEST(Primitives, RefusalTexts) {
    EXPECT_STREQ(StrictCheckRefused("aead").what(), "StrictCheckRefused(aead)");
    EXPECT_STREQ(KeyPinRefused("u1", 3).what(), "KeyPinRefused(u1 device 3)");
    // reason() stays the same for a kind of refusal, while what() carries the detail. For a
    // hand-out the cause given to the constructor shows up in what() and not in reason().
    EXPECT_EQ(KeyPinRefused("u1", 3).reason(), "pin");
    EXPECT_STREQ(KeyHandOutRefused("pin").what(), "KeyHandOutRefused(pin)");
    EXPECT_EQ(KeyHandOutRefused("pin").reason(), "key-hand-out");
}
