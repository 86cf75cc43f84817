/*
 * Runs pairwise message encryption between in-memory devices that share a fake key server, and
 * checks both the plaintext and the stored state after each step. A device must publish its keys
 * before a peer can fetch its bundle and start a session; sealing then yields type 10 messages
 * until a reply has been opened, and type 11 after that. Opening goes through a delivery that
 * names sender, message type and door, and a refusal surfaces as a reason string that the tests
 * compare. Many checks read the device's state tables directly, because a refused open or a failed
 * seal has to leave sessions, pins, prekeys and kept keys as they were.
 */
#include "crypto_world.h"

#include <gtest/gtest.h>

using namespace kavru;
using namespace kavru::crypto;
using namespace kavru::crypto::test;

namespace {

// The key server is declared before the devices because members are built in declaration order and
// both devices take a reference to it. Both publish in the constructor, so either side can start a
// session straight away.
struct World {
    FakeKeyApi api;
    Device alice{kAliceId, 1, api};
    Device bob{kBobId, 2, api};
    World() {
        alice.publish(api);
        bob.publish(api);
    }
};

Bytes text(const char* t) {
    return bytesOf(t);
}

// A summary of what a refused open must leave untouched.
struct Footprint {
    // These are row counts, not contents: a row rewritten in place would not show up here. The
    // test of a tampered message on an existing session compares the key fields themselves for
    // that reason.
    std::size_t sessions, firstOpened, pins, oneTime, kept, consumed;
    bool operator==(const Footprint&) const = default;
};
Footprint footprintOf(const Device& d) {
    const State& s = d.db.state;
    // The values fill the struct by position, and as they share one type a swapped pair would
    // compile unnoticed. Keep this order in step with the member list.
    return {s.sessions.size(), s.firstOpened.size(), s.pins.size(), s.oneTime.size(), s.kept.size(), s.consumed.size()};
}

}  // namespace

TEST(Sessions, HandshakesAgreeForEveryBundleShape) {
    struct Case {
        bool oneTime, pqOneTime;
    };
    // The four combinations cover a bundle with both one-time prekeys, with just one of either
    // kind, and with none. The handshake has to agree in each, since a server can run out of
    // either kind on its own.
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        World w;
        w.api.giveOneTime = c.oneTime;
        w.api.givePqOneTime = c.pqOneTime;
        const std::size_t bobOneTimeBefore = w.bob.db.state.oneTime.size();
        Bytes first = w.alice.sealTo(w.bob, PayloadKind::directMessage, text("hello"));
        ASSERT_EQ(first[0], 10);
        // The 5 is the length of "hello", so the total is 1329 bytes in all four shapes. An absent
        // one-time prekey changes a flag and not the length, which keeps the later fields at fixed
        // offsets.
        EXPECT_EQ(first.size(), 1266 + 41 + 1 + 5 + 16u);
        // The two markers run in opposite directions: byte 168 is 1 when a one-time prekey was
        // used, while byte 173 is 0 when a post-quantum one-time prekey was used and 1 when there
        // was none.
        EXPECT_EQ(first[168], c.oneTime ? 1 : 0);
        EXPECT_EQ(first[173], c.pqOneTime ? 0 : 1);
        EXPECT_EQ(w.bob.open(w.alice, first, Door::direct, "m1"), text("hello"));
        // The used one-time prekeys are gone; the first message is recorded.
        EXPECT_EQ(w.bob.db.state.oneTime.size(), bobOneTimeBefore - (c.oneTime ? 1 : 0) - (c.pqOneTime ? 1 : 0));
        EXPECT_EQ(w.bob.db.state.firstOpened.size(), 1u);
        EXPECT_EQ(w.bob.db.state.consumed.count("m1"), 1u);
        // Both sides pinned each other.
        EXPECT_TRUE(w.alice.db.tables().pin("device", kBobId, 2).has_value());
        EXPECT_TRUE(w.bob.db.tables().pin("device", kAliceId, 1).has_value());
        // The reply turns the ratchet; the prefix is then dropped.
        Bytes reply = w.bob.sealTo(w.alice, PayloadKind::directMessage, text("hi"));
        // Bob can answer without fetching a bundle, because opening Alice's message gave him the
        // session. His reply is therefore already the short type 11.
        EXPECT_EQ(reply[0], 11);
        EXPECT_EQ(w.alice.open(w.bob, reply), text("hi"));
        Bytes next = w.alice.sealTo(w.bob, PayloadKind::directMessage, text("again"));
        EXPECT_EQ(next[0], 11);
        EXPECT_EQ(w.bob.open(w.alice, next), text("again"));
    }
}

TEST(Sessions, FirstMessageRefusalsLeaveNoTrace) {
    World w;
    Bytes first = w.alice.sealTo(w.bob, PayloadKind::directMessage, text("hello"));
    // Overwrites bytes in a copy, so each case starts from the same valid message. Nothing is
    // resized: the offset plus the number of new bytes must stay within the message, or the copy
    // would write past its end.
    auto patched = [&](std::size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = first;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    Bytes lowOrderEphemeral = first;
    // Clears the 32 key bytes at 132 to 163 and leaves the type byte at 131 alone. With that byte
    // changed too, the message would be refused for its encoding before the weak key came into
    // question.
    std::fill(lowOrderEphemeral.begin() + 132, lowOrderEphemeral.begin() + 164, 0);
    // Flipping the lowest bit guarantees a byte that differs from the original, which writing a
    // fixed value would not.
    Bytes flippedSignature = patched(100, {static_cast<uint8_t>(first[100] ^ 1)});
    Bytes shortOne(first.begin(), first.begin() + 1323);
    struct Case {
        const char* name;
        Bytes bytes;
        int msgType;
        std::string reason;
    };
    // Each case damages one thing, so the expected reason shows which check caught it. Ids are
    // four bytes with the highest first: 0, 0, 0x7f, 0 at offset 164 is weekly prekey 32512, which
    // Bob does not hold. In the flag case, the five bytes at 168 are flag 0 followed by id 7, a
    // combination refused even though the flag says no prekey was used.
    const Case cases[] = {
        {"1,323 bytes", shortOne, 10, "length"},
        {"one-time flag 0 with id 7", patched(168, {0, 0, 0, 0, 7}), 10, "prekey-fields"},
        {"post-quantum kind 2", patched(173, {2}), 10, "prekey-fields"},
        {"identity signature", flippedSignature, 10, "identity-signature"},
        {"ephemeral type byte", patched(131, {2}), 10, "ephemeral-key-encoding"},
        {"unknown weekly prekey", patched(164, {0, 0, 0x7f, 0}), 10, "weekly-prekey-unknown"},
        {"unknown one-time prekey", patched(169, {0, 0, 0x7f, 0}), 10, "one-time-prekey-gone"},
        {"unknown post-quantum prekey", patched(174, {0, 0, 0x7f, 0}), 10, "pq-prekey-gone"},
        {"low-order ephemeral key", lowOrderEphemeral, 10, "ephemeral-key-weak"},
        {"wrong door type", first, 12, "door"},
        {"format byte", first, 11, "format-byte"},
        {"tampered ciphertext", patched(first.size() - 1, {static_cast<uint8_t>(first.back() ^ 1)}), 10, "aead"},
    };
    const Footprint before = footprintOf(w.bob);
    for (const auto& c : cases) {
        // The message id stays "m1" for the whole loop. Had a refusal recorded it as consumed, the
        // count in the footprint would have grown.
        Delivery d = w.bob.from(w.alice, c.msgType, Door::direct, "m1");
        EXPECT_EQ(reasonOf([&] { sync(w.bob.chat.decryptToBytes(d, c.bytes)); }), c.reason) << c.name;
        EXPECT_TRUE(footprintOf(w.bob) == before) << c.name;
    }
    // The undamaged message still opens after twelve refusals, so the one-time prekeys it names
    // were not used up by the failed attempts.
    EXPECT_EQ(w.bob.open(w.alice, first), text("hello"));
}

TEST(Sessions, RepeatsAndUsedOneTimePrekeys) {
    World w;
    // The bundle is fetched once and used for both sessions, so both handshakes name the same
    // one-time prekeys. A fresh fetch could hand out different ones and the second message would
    // then open.
    KeyBundle bundle = w.api.bundleOf(w.api.devices[{kBobId, 2}]);
    sync(w.alice.sessions.startTo(kBobId, 2, bundle));
    Bytes first = w.alice.sealTo(w.bob, PayloadKind::directMessage, text("one"));
    EXPECT_EQ(w.bob.open(w.alice, first), text("one"));
    // The same first message again opens on the session it started: the
    // ratchet refuses it as a repeat.
    EXPECT_EQ(reasonOf([&] { w.bob.open(w.alice, first); }), "repeat");
    // A second session over the same bundle names the used one-time prekey.
    sync(w.alice.sessions.startTo(kBobId, 2, bundle));
    Bytes second = w.alice.sealTo(w.bob, PayloadKind::directMessage, text("two"));
    EXPECT_EQ(reasonOf([&] { w.bob.open(w.alice, second); }), "one-time-prekey-gone");
    // A first message whose session was deleted but is recorded as opened.
    w.bob.db.state.sessions.clear();
    // The one-time prekeys of this message are gone as well, yet the reason is "repeat": the
    // record of opened first messages is what answers here, and it outlives the session row.
    EXPECT_EQ(reasonOf([&] { w.bob.open(w.alice, first); }), "repeat");
}

TEST(Sessions, PinsOnBothSides) {
    World w;
    Bytes first = w.alice.sealTo(w.bob, PayloadKind::directMessage, text("hello"));
    EXPECT_EQ(w.bob.open(w.alice, first), text("hello"));
    // Alice's device comes back with a new identity: Bob refuses its first message.
    w.alice.publish(w.api);
    Bytes fresh = w.alice.sealTo(w.bob, PayloadKind::directMessage, text("it's me"));
    try {
        w.bob.open(w.alice, fresh);
        FAIL() << "a changed identity was accepted";
    } catch (const KeyPinRefused& e) {
        EXPECT_EQ(std::string(e.what()), "KeyPinRefused(" + kAliceId + " device 1)");
    }
    // Calling back() on an empty log would be undefined behaviour, so this has to stop the test
    // instead of merely noting a failure.
    ASSERT_FALSE(w.bob.log.empty());
    EXPECT_NE(w.bob.log.back().find("key pin: a first message from"), std::string::npos);
}

TEST(Sessions, PinMismatchFailsTheWholeSeal) {
    FakeKeyApi api;
    Device alice{kAliceId, 1, api}, bob{kBobId, 2, api}, carol{kCarolId, 3, api};
    alice.publish(api);
    bob.publish(api);
    carol.publish(api);
    alice.sealTo(bob, PayloadKind::directMessage, text("x"));
    alice.sealTo(carol, PayloadKind::directMessage, text("x"));
    // Carol's device is reinstalled; Alice drops her session to it.
    carol.publish(api);
    // With Carol's row gone, Alice has to fetch a bundle again, and that is where the new identity
    // meets the old pin. It also leaves Bob's row as the sole one, which is why front() below
    // means Bob's session.
    std::erase_if(alice.db.state.sessions, [](const SessionRow& r) { return r.session.peerUserId == kCarolId; });
    const auto bobSending = alice.db.state.sessions.front().session.sendingNumber;
    // Bob comes first and has a working session, so his share of the seal could succeed on its
    // own. The sending number read above shows whether that part was kept when Carol's failed.
    std::vector<SealTarget> targets{{2, kBobId}, {3, kCarolId}};
    EXPECT_THROW(sync(alice.chat.seal<int>(targets, PayloadKind::directMessage, text("y"),
                                           [](CryptoTables&, std::vector<SealedFor>) { return 0; })),
                 KeyPinRefused);
    // Bob's session did not move either.
    EXPECT_EQ(alice.db.state.sessions.front().session.sendingNumber, bobSending);
    ASSERT_FALSE(alice.log.empty());
    EXPECT_NE(alice.log.back().find("WARNING key pin: the key bundle of " + kCarolId + " device 3"), std::string::npos);
}

TEST(Sessions, SealingFetchesMissingBundlesAndKeepsTargetOrder) {
    FakeKeyApi api;
    Device alice{kAliceId, 1, api}, bob{kBobId, 2, api}, carol{kCarolId, 3, api};
    alice.publish(api);
    bob.publish(api);
    carol.publish(api);
    alice.sealTo(bob, PayloadKind::directMessage, text("x"));
    alice.sealTo(carol, PayloadKind::directMessage, text("x"));
    Device bob2{kBobId, 4, api};
    bob2.publish(api);
    // The two seals above fetched bundles of their own, so the count restarts here to measure the
    // group seal alone.
    api.fetches = 0;
    // Bob's second device has no session and sits between two that do. Appending newly started
    // sessions at the end would give the order 2, 3, 4 instead of 2, 4, 3.
    std::vector<SealTarget> targets{{2, kBobId}, {4, kBobId}, {3, kCarolId}};
    auto sealed = sync(alice.chat.seal<std::vector<SealedFor>>(
        targets, PayloadKind::directMessage, text("all"), [](CryptoTables&, std::vector<SealedFor> s) { return s; }));
    ASSERT_EQ(sealed.size(), 3u);
    EXPECT_EQ(sealed[0].deviceId, 2u);
    EXPECT_EQ(sealed[1].deviceId, 4u);
    EXPECT_EQ(sealed[1].msgType, 10);
    EXPECT_EQ(sealed[2].userId, kCarolId);
    EXPECT_EQ(api.fetches, 1);
    EXPECT_EQ(bob2.open(alice, sealed[1].ciphertext), text("all"));
    EXPECT_EQ(bob.open(alice, sealed[0].ciphertext), text("all"));  // "x" was never delivered
    // A device that never gets a session fails after two fetches.
    api.devices.erase({kCarolId, 3});
    std::erase_if(alice.db.state.sessions, [](const SessionRow& r) { return r.session.peerUserId == kCarolId; });
    try {
        sync(alice.chat.encryptBytes(kCarolId, 3, PayloadKind::directMessage, text("z")));
        FAIL();
    } catch (const DeviceGone&) {}
}

TEST(Sessions, BusyRerunsTheWholeSealingTransaction) {
    World w;
    w.alice.sealTo(w.bob, PayloadKind::directMessage, text("x"));
    const uint32_t before = w.alice.db.state.sessions.front().session.sendingNumber;
    // Two attempts are told the database is busy and the third goes through, which gives the 3
    // expected for both counters below.
    w.alice.db.busyAttempts = 2;
    w.alice.db.attempts = 0;
    int workRuns = 0;
    // The callback runs again on each attempt, so work passed to a seal may not rely on running
    // once. Its effects outside the transaction, like this counter, are not undone.
    auto sealed = sync(w.alice.chat.seal<std::vector<SealedFor>>({{2, kBobId}}, PayloadKind::directMessage, text("y"),
                                                                 [&](CryptoTables&, std::vector<SealedFor> s) {
                                                                     ++workRuns;
                                                                     return s;
                                                                 }));
    EXPECT_EQ(workRuns, 3);
    EXPECT_EQ(w.alice.db.attempts, 3);
    // Three runs advance the stored number by one, not three, because each attempt starts again
    // from the state before the failed one.
    EXPECT_EQ(w.alice.db.state.sessions.front().session.sendingNumber, before + 1);  // advanced once
    EXPECT_EQ(w.bob.open(w.alice, w.alice.sealTo(w.bob, PayloadKind::directMessage, text("x2"))).size(), 2u);
    (void)sealed;
}

TEST(Sessions, DoorsAndPayloadKinds) {
    World w;
    Bytes first = w.alice.sealTo(w.bob, PayloadKind::directMessage, text("hello"));
    EXPECT_EQ(w.bob.open(w.alice, first), text("hello"));
    Bytes reply = w.bob.sealTo(w.alice, PayloadKind::directMessage, text("r"));
    EXPECT_EQ(w.alice.open(w.bob, reply), text("r"));
    Bytes call = w.alice.sealTo(w.bob, PayloadKind::callSeed, Bytes(32, 9));
    const auto stateBefore = w.bob.db.state.sessions.front().session.receivingNumber;
    // The seed was sealed for calls, and the direct door refuses that kind. The ratchet must not
    // move on this refusal, or the same bytes could not be opened through the call door below.
    EXPECT_EQ(reasonOf([&] { w.bob.open(w.alice, call, Door::direct); }), "payload-kind");
    EXPECT_EQ(w.bob.db.state.sessions.front().session.receivingNumber, stateBefore);
    // Through its own door it opens once; the same call message id again is a repeat.
    EXPECT_EQ(w.bob.open(w.alice, call, Door::callInvite, "call-1"), Bytes(32, 9));
    Bytes call2 = w.alice.sealTo(w.bob, PayloadKind::callSeed, Bytes(32, 8));
    // This is a newly sealed message that the ratchet has not seen, so the "repeat" comes from the
    // recorded id "call-1" and not from the message number.
    EXPECT_EQ(reasonOf([&] { w.bob.open(w.alice, call2, Door::callInvite, "call-1"); }), "repeat");
    // Direct messages that came as ratchet messages are not recorded as consumed.
    Bytes direct = w.alice.sealTo(w.bob, PayloadKind::directMessage, text("d"));
    w.bob.open(w.alice, direct, Door::direct, "dm-2");
    EXPECT_EQ(w.bob.db.state.consumed.count("dm-2"), 0u);
    // A type-13 ciphertext from a sender without the bot mark.
    Delivery d = w.bob.from(w.alice, 13, Door::voiceKey);
    // The bytes have the length of a bot seal and start with 13, which leaves the missing bot mark
    // as the reason for the refusal.
    EXPECT_EQ(reasonOf([&] { sync(w.bob.chat.decryptToBytes(d, Bytes(1328, 13))); }), "door");
    EXPECT_EQ(reasonOf([&] { w.bob.open(w.alice, Bytes{}); }), "door");
}

TEST(Sessions, RetiredSessionsAndDeviceRetirement) {
    World w;
    Bytes old = w.alice.sealTo(w.bob, PayloadKind::directMessage, text("old"));
    w.bob.open(w.alice, old);
    Bytes late = w.bob.sealTo(w.alice, PayloadKind::directMessage, text("late"));
    // Alice starts a new session (her old one retires) and the late reply
    // still opens on the retired one, which stays retired.
    KeyBundle bundle = w.api.bundleOf(w.api.devices[{kBobId, 2}]);
    sync(w.alice.sessions.startTo(kBobId, 2, bundle));
    EXPECT_EQ(w.alice.open(w.bob, late), text("late"));
    int active = 0;
    // The flag adds 0 or 1 per row, so the sum counts active sessions. A result of 2 would mean
    // that opening the late reply had revived the retired one.
    for (const auto& r : w.alice.db.state.sessions) active += r.active;
    EXPECT_EQ(active, 1);
    // Six retired sessions after a start: five are kept.
    for (int i = 0; i < 7; ++i) sync(w.alice.sessions.startTo(kBobId, 2, bundle));
    // Two rows plus seven starts would make nine; one active and five retired remain.
    EXPECT_EQ(w.alice.db.state.sessions.size(), 6u);
    // The list names the devices to keep. Device 2 is not on it, so Bob's session retires, and
    // sealing directly on the session layer then returns nothing instead of fetching a bundle.
    sync(w.alice.chat.retireSessionsOutside(kBobId, {1, 3}));
    EXPECT_FALSE(sync(w.alice.sessions.seal(kBobId, 2, PayloadKind::directMessage, text("n"))).has_value());
}

TEST(Sessions, FailedOpenLeavesTheStoredSessionUnchanged) {
    World w;
    std::vector<Bytes> m;
    for (int i = 0; i < 3; ++i) m.push_back(w.alice.sealTo(w.bob, PayloadKind::directMessage, Bytes{1, uint8_t(i)}));
    w.bob.open(w.alice, m[0]);
    Bytes reply = w.bob.sealTo(w.alice, PayloadKind::directMessage, text("r"));
    w.alice.open(w.bob, reply);
    // Alice has opened Bob's reply, so this message carries a new ratchet key. Opening it makes
    // Bob turn his ratchet and keep keys for the two unopened messages m[1] and m[2], which gives
    // a failed open the most state to spoil.
    Bytes n4 = w.alice.sealTo(w.bob, PayloadKind::directMessage, text("4"));
    Bytes tampered = n4;
    tampered.back() ^= 1;
    // A real copy is needed: a reference to the stored row would follow any change and compare
    // equal to itself.
    const RatchetSession before = w.bob.db.state.sessions.front().session.copy();
    const std::size_t keptBefore = w.bob.db.state.kept.size();
    EXPECT_EQ(reasonOf([&] { w.bob.open(w.alice, tampered); }), "aead");
    const RatchetSession& after = w.bob.db.state.sessions.front().session;
    EXPECT_TRUE(after.rootKey == before.rootKey);
    EXPECT_EQ(after.receivingNumber, before.receivingNumber);
    EXPECT_EQ(after.peerRatchetKey, before.peerRatchetKey);
    EXPECT_EQ(w.bob.db.state.kept.size(), keptBefore);
    EXPECT_EQ(w.bob.open(w.alice, n4), text("4"));
    EXPECT_EQ(w.bob.open(w.alice, m[2]), (Bytes{1, 2}));  // from a kept key
}

TEST(Sessions, BotSeals) {
    World w;
    FakeKeyApi botApi;
    Device botDevice{"dddddddd-0000-4000-8000-000000000004", 9, botApi};
    botDevice.publish(botApi);
    OwnDevice bot = sync(botDevice.keys.ownDevice());
    OwnDevice me = sync(w.bob.keys.ownDevice());
    const Published& bobKeys = w.api.devices[{kBobId, 2}];
    const std::string channel = "eeeeeeee-0000-4000-8000-000000000005";
    Bytes seed(32, 0x42);
    // The version is normally the same outside and inside the encrypted part. The optional
    // argument puts a different one inside, to build a seal that authenticates but contradicts its
    // delivery.
    auto seal = [&](uint32_t version, std::optional<uint32_t> plaintextVersion = std::nullopt) {
        return sealBotSeal(bot, me.identity.publicKey, kBobId, 2, bobKeys.weekly->classic, bobKeys.weekly->postQuantum,
                           channel, version, seed, plaintextVersion);
    };
    auto delivery = [&](uint32_t version) {
        Delivery d = w.bob.from(botDevice, 13, Door::voiceKey);
        d.senderIsBot = true;
        d.channelId = channel;
        d.keyVersion = version;
        return d;
    };
    auto open = [&](const Delivery& d, const Bytes& b) { return sync(w.bob.chat.decryptToBytes(d, b)); };
    Bytes good = seal(3);
    ASSERT_EQ(good.size(), 1328u);
    EXPECT_EQ(reasonOf([&] { open(delivery(3), Bytes(good.begin(), good.end() - 1)); }), "length");
    // The seal was made for version 3 and delivered as 4, so authentication itself fails. In the
    // next case the outer version agrees and the mismatch shows only after decryption, hence the
    // different reason.
    EXPECT_EQ(reasonOf([&] { open(delivery(4), good); }), "aead");
    EXPECT_EQ(reasonOf([&] { open(delivery(3), seal(3, 4)); }), "plaintext-mismatch");
    EXPECT_EQ(open(delivery(3), good), seed);
    // Bot pins live under their own kind, so a bot with the same user and device id as an ordinary
    // device does not share its pin.
    EXPECT_TRUE(w.bob.db.tables().pin("bot", botDevice.userId, 9).has_value());
    EXPECT_FALSE(w.bob.db.tables().pin("device", botDevice.userId, 9).has_value());
    EXPECT_EQ(reasonOf([&] { open(delivery(3), good); }), "already-opened");
    Delivery noChannel = delivery(3);
    noChannel.channelId.reset();
    // A missing channel id is an error in the call and not a property of the message, so it throws
    // a different type and carries no refusal reason.
    EXPECT_THROW(open(noChannel, seal(3)), crypto::ArgumentError);
}

TEST(Sessions, SessionsVanishingBetweenAttemptsFailTheThirdAttempt) {
    FakeKeyApi api;
    const std::string daveId = "dddddddd-0000-4000-8000-000000000004";
    Device alice{kAliceId, 1, api}, bob{kBobId, 2, api}, carol{kCarolId, 3, api}, dave{daveId, 4, api};
    for (Device* d : {&alice, &bob, &carol, &dave}) d->publish(api);
    for (Device* d : {&bob, &carol, &dave}) alice.sealTo(*d, PayloadKind::directMessage, text("x"));
    auto dropSessionsOf = [&](const std::string& user) {
        std::erase_if(alice.db.state.sessions, [&](const SessionRow& r) { return r.session.peerUserId == user; });
    };
    dropSessionsOf(kBobId);
    api.fetches = 0;
    // Each fetch loses the session of the next target.
    std::vector<std::string> toDrop{kCarolId, daveId};
    // The hook runs during each fetch. Attempt 1 lacks Bob, and its fetch drops Carol; attempt 2
    // lacks Carol, and its fetch drops Dave; attempt 3 lacks Dave and has no fetch left, so the
    // error names him.
    api.onFetch = [&] {
        if (!toDrop.empty()) {
            dropSessionsOf(toDrop.front());
            toDrop.erase(toDrop.begin());
        }
    };
    std::vector<SealTarget> targets{{2, kBobId}, {3, kCarolId}, {4, daveId}};
    try {
        sync(alice.chat.seal<int>(targets, PayloadKind::directMessage, text("y"),
                                  [](CryptoTables&, std::vector<SealedFor>) { return 0; }));
        FAIL() << "sealed without sessions";
    } catch (const CryptoStateError& e) {
        EXPECT_EQ(std::string(e.what()), "no ratchet session to seal for " + daveId + " device 4");
    }
    EXPECT_EQ(api.fetches, 2);  // bundles are fetched at most twice
}
