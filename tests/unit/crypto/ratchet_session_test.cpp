/*
 * Lets two ends of a pairwise session talk to each other in memory and checks message layout, late
 * and repeated messages, and the limits on skipped ones. Each test builds a Pair from one shared
 * secret, seals on one end, and passes the bytes to openOn, which reads the header and then opens
 * the message. Sealing and opening move the session's state forward, so the order of calls is part
 * of each test. Where a refusal is being probed, some tests work on a copy.
 */
#include "core/crypto/ratchet_session.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kavru;
using namespace kavru::crypto;

namespace {

std::string ratchetRefusalOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const StrictCheckRefused& e) {
        return e.reason();
    }
    return "";
}

// Alice started the session with a first message; Bob received it.
struct Pair {
    // Both sessions must get the same ad, base key and shared secret, or nothing would open. They
    // are built from the members above them, so the order of declaration counts. The prefix is
    // 1266 bytes of value 10, because 10 as the first byte marks a first message.
    Bytes ad = sodiumRandomBytes(204);
    Bytes baseKey = encodeKey(KeyKind::x25519, sodiumRandomBytes(32));
    Bytes prefix = Bytes(1266, 10);
    SecureBytes shared = randomSecret(32);
    Bytes bobWeekly = sodiumRandomBytes(32);
    RatchetSession alice = RatchetSession::startSending(ad, baseKey, prefix, 2, "bob",
                                                        encodeKey(KeyKind::x25519, x25519PublicKey(bobWeekly)),
                                                        randomSecret(32), shared.span());
    RatchetSession bob = RatchetSession::startReceiving(ad, baseKey, 1, "alice", shared.span(), bobWeekly);
};

// A first message has its header behind the 1266-byte prefix, and a later one has it behind a
// single format byte.
std::size_t headerOffset(const Bytes& m) {
    return m[0] == 10 ? 1266 : 1;
}

Bytes openOn(RatchetSession& s, const Bytes& m) {
    return s.open(m, RatchetHeader::read(m, headerOffset(m)));
}

Bytes text(const char* t) {
    return bytesOf(t);
}

}  // namespace

TEST(Ratchet, FirstMessagesReplyAndPrefix) {
    Pair p;
    Bytes m0 = p.alice.seal(text("hello"));
    EXPECT_EQ(m0[0], 10);
    // Prefix, 41-byte header, the five letters of "hello" and a 16-byte tag.
    EXPECT_EQ(m0.size(), 1266 + 41 + 5 + 16u);
    Bytes m1 = p.alice.seal(text("again"));
    EXPECT_EQ(m1[0], 10);  // the prefix repeats until the peer answers
    EXPECT_EQ(stringOf(openOn(p.bob, m0)), "hello");
    EXPECT_EQ(stringOf(openOn(p.bob, m1)), "again");
    Bytes r0 = p.bob.seal(text("hi"));
    EXPECT_EQ(r0[0], 11);
    EXPECT_NE(Bytes(r0.begin() + 1, r0.begin() + 34),
              encodeKey(KeyKind::x25519, x25519PublicKey(Bytes(32, 0))));  // a key was sent
    EXPECT_EQ(stringOf(openOn(p.alice, r0)), "hi");
    EXPECT_FALSE(p.alice.firstMessagePrefix.has_value());
    Bytes m2 = p.alice.seal(text("third"));
    EXPECT_EQ(m2[0], 11);
    EXPECT_EQ(stringOf(openOn(p.bob, m2)), "third");
}

TEST(Ratchet, OutOfOrderAndRepeat) {
    Pair p;
    std::vector<Bytes> m;
    for (int i = 0; i < 5; ++i) m.push_back(p.alice.seal(Bytes{uint8_t(i)}));
    // Opening number 4 first makes Bob store the keys of 0 to 3. Each is dropped once used, so a
    // second try at number 2 finds no key and counts as a repeat.
    EXPECT_EQ(openOn(p.bob, m[4]), Bytes{4});
    EXPECT_EQ(p.bob.keptKeys.size(), 4u);
    for (int i : {0, 1, 2, 3}) {
        EXPECT_EQ(openOn(p.bob, m[i]), Bytes{uint8_t(i)});
    }
    EXPECT_TRUE(p.bob.keptKeys.empty());
    EXPECT_EQ(ratchetRefusalOf([&] { openOn(p.bob, m[2]); }), "repeat");
}

TEST(Ratchet, HeaderChecks) {
    Pair p;
    // Without the prefix the message is short enough to count by hand: 1 format byte, 41 of
    // header, 1 of text and 16 of tag make 59. At 58 there is room for header and tag but no text,
    // and that is refused.
    p.alice.firstMessagePrefix.reset();
    Bytes m = p.alice.seal(Bytes{1});
    ASSERT_EQ(m.size(), 59u);
    EXPECT_EQ(ratchetRefusalOf([&] { RatchetHeader::read(m, 1); }), "");
    EXPECT_EQ(ratchetRefusalOf([&] { RatchetHeader::read(ByteView(m).subspan(0, 58), 1); }), "length");
    Bytes wrap = m;
    std::fill(wrap.begin() + 38, wrap.begin() + 42, 0xff);
    EXPECT_EQ(ratchetRefusalOf([&] { RatchetHeader::read(wrap, 1); }), "counter-wrap");
    Bytes badKey = m;
    badKey[1] = 2;
    EXPECT_EQ(ratchetRefusalOf([&] { RatchetHeader::read(badKey, 1); }), "ratchet-key-encoding");
    Bytes weak = m;
    std::fill(weak.begin() + 2, weak.begin() + 34, 0);
    EXPECT_EQ(ratchetRefusalOf([&] { openOn(p.bob, weak); }), "ratchet-key-weak");
    Bytes tampered = m;
    tampered.back() ^= 1;
    EXPECT_EQ(ratchetRefusalOf([&] { openOn(p.bob, tampered); }), "aead");
    // The refused attempts must not have moved Bob's session, or the genuine message would no
    // longer open.
    EXPECT_EQ(openOn(p.bob, m), Bytes{1});
}

TEST(Ratchet, SkipLimits) {
    struct Case {
        uint32_t sent;       // messages Alice seals on her first chain
        uint32_t openFirst;  // Bob opens message 0 first (same chain afterwards)
        uint32_t target;
        std::string reason;
    };
    // The limit is 2000 skipped keys in one step. On a new chain N = 2000 skips 0 to 1999, exactly
    // 2000. Once message 0 is open, N = 2001 skips 1 to 2000, again 2000, and N = 2002 is one too
    // many.
    const Case cases[] = {
        {2001, 0, 2000, ""},                 // new chain, N = 2000
        {2002, 0, 2001, "n-too-far-ahead"},  // new chain, N = 2001
        {2002, 1, 2001, ""},                 // same chain, N = received + 2000
        {2003, 1, 2002, "n-too-far-ahead"},  // same chain, N = received + 2001
    };
    for (const auto& c : cases) {
        Pair p;
        std::vector<Bytes> m;
        for (uint32_t i = 0; i < c.sent; ++i) m.push_back(p.alice.seal(Bytes{7}));
        if (c.openFirst) openOn(p.bob, m[0]);
        RatchetSession probe = p.bob.copy();
        EXPECT_EQ(ratchetRefusalOf([&] { openOn(probe, m[c.target]); }), c.reason) << c.target;
    }
}

TEST(Ratchet, PreviousChainTooFarAhead) {
    Pair p;
    std::vector<Bytes> m;
    for (int i = 0; i < 2002; ++i) m.push_back(p.alice.seal(Bytes{7}));
    openOn(p.bob, m[0]);                    // Bob's receiving number is 1
    openOn(p.alice, p.bob.seal(Bytes{8}));  // Alice turns: PN = 2002
    // Bob's reply made Alice start a new chain, and this message tells him how long the old one
    // was. He would have to store 2002 - 1 = 2001 keys, one over the limit.
    Bytes next = p.alice.seal(Bytes{9});
    RatchetSession probe = p.bob.copy();
    EXPECT_EQ(ratchetRefusalOf([&] { openOn(probe, next); }), "pn-too-far-ahead");
    // One fewer is fine.
    Pair q;
    std::vector<Bytes> n;
    for (int i = 0; i < 2001; ++i) n.push_back(q.alice.seal(Bytes{7}));
    openOn(q.bob, n[0]);
    openOn(q.alice, q.bob.seal(Bytes{8}));
    EXPECT_EQ(openOn(q.bob, q.alice.seal(Bytes{9})), Bytes{9});
    EXPECT_EQ(q.bob.keptKeys.size(), 2000u);  // 1..2000 of the first chain
}

TEST(Ratchet, KeptKeysAreCappedAtTheNewest2000) {
    Pair p;
    std::vector<Bytes> chain1;
    for (int i = 0; i < 2001; ++i) chain1.push_back(p.alice.seal(Bytes{1}));
    openOn(p.bob, chain1[1000]);  // keeps 0..999
    openOn(p.alice, p.bob.seal(Bytes{2}));
    std::vector<Bytes> chain2;
    for (int i = 0; i < 1501; ++i) chain2.push_back(p.alice.seal(Bytes{3}));
    // The stored keys would be 1000 + 1000 + 1500 = 3500, so the oldest 1500 go: 0 to 999 and then
    // 1001 to 1500. That leaves 1501 of the first chain at the front.
    openOn(p.bob, chain2[1500]);  // keeps 1001..2000 and 0..1499, then cuts
    EXPECT_EQ(p.bob.keptKeys.size(), 2000u);
    EXPECT_EQ(p.bob.keptKeys.front()->number, 1501u);
    EXPECT_EQ(openOn(p.bob, chain1[1501]), Bytes{1});
    EXPECT_EQ(openOn(p.bob, chain2[0]), Bytes{3});
}

TEST(Ratchet, CopyIsIndependentAndSendLimit) {
    Pair p;
    Bytes m = p.alice.seal(Bytes{5});
    RatchetSession copy = p.bob.copy();
    EXPECT_EQ(openOn(copy, m), Bytes{5});
    EXPECT_FALSE(p.bob.receivingChainKey.has_value());  // the original did not move
    EXPECT_EQ(openOn(p.bob, m), Bytes{5});
    // The last 32-bit number is never used for sending; the header reader refuses it as
    // counter-wrap too.
    p.alice.sendingNumber = 0xFFFFFFFFu;
    EXPECT_THROW(p.alice.seal(Bytes{1}), CryptoStateError);
    Pair fresh;
    EXPECT_THROW(fresh.bob.seal(Bytes{1}), CryptoStateError) << "no sending chain before the first message";
}
