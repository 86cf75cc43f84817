/*
 * Exercises group messaging, where one sender key locks a message for all recipients and is itself
 * handed to each device over its pairwise session. send runs the manager's lock and captures what
 * its callback would store; receive picks out the hand-out meant for that device and opens the
 * message. The tests follow the key through its life: when it is renewed, who still needs it, how
 * far a holder has read, and what a refused or failed call must leave untouched. The device list
 * and key service are in-memory fakes, and time moves only when a test advances the clock.
 */
#include "core/crypto/sender_key_crypto.h"
#include "core/crypto/sender_key_manager.h"

#include "base/bytes/encoding.h"
#include "crypto_world.h"

#include <gtest/gtest.h>

using namespace kavru;
using namespace kavru::crypto;
using namespace kavru::crypto::test;

namespace {

const std::string kGroup = "11111111-2222-4333-8444-555555555555";
const std::string kOtherGroup = "11111111-2222-4333-8444-666666666666";

struct Scopes : ScopeResolver {
    // Just the two test groups are known here. Other ids have no kind, which stands for a scope
    // this device has not heard of.
    std::optional<ScopeKind> kindOf(const std::string& id) override {
        if (id == kGroup || id == kOtherGroup) return ScopeKind::group;
        return std::nullopt;
    }
};

struct Devices : DeviceApi {
    explicit Devices(Clock& clock) : DeviceApi(clock) {}
    // calls lets a test see whether the manager used its cache or asked again. Both fields are
    // mutable because listDevices is const and looks users up with operator[], which adds an empty
    // list for an unknown user. Such a user simply has no devices.
    mutable std::map<std::string, std::vector<uint32_t>> lists;
    mutable int calls = 0;
    QCoro::Task<std::vector<DeviceEntry>> listDevices(QString user) const override {
        ++calls;
        std::vector<DeviceEntry> out;
        for (uint32_t d : lists[user.toStdString()]) out.push_back(DeviceEntry{d});
        co_return out;
    }
};

// A device with the sender-key layer on top of its pairwise layer.
struct Member {
    // keys is built from d and scopes, and manager from keys and devices, so this order of
    // declaration has to stay.
    Device d;
    Scopes scopes;
    Devices devices;
    SenderKeyCrypto keys;
    SenderKeyManager manager;
    Member(const std::string& user, uint32_t device, FakeKeyApi& api)
        : d(user, device, api),
          devices(d.clock),
          keys(d.db, d.signedIn, scopes, d.chat, d.clock),
          manager(d.signedIn, d.chat, keys, devices, d.clock) {}
};

struct Sent {
    // handOut is the unsealed key hand-out, the same for all recipients. The form locked for one
    // device sits in that device's target.
    Bytes handOut, message;
    std::vector<SenderKeyTarget> targets;
};

// Recipient devices as the test names them: user and device number.
using Recipients = std::vector<std::pair<std::string, uint32_t>>;

std::vector<DeviceAddress> addressesOf(const Recipients& recipients) {
    std::vector<DeviceAddress> out;
    for (const auto& [user, device] : recipients) out.push_back(DeviceAddress{QString::fromStdString(user), device});
    return out;
}

// The callback is where a real caller would store the outgoing message. Its return value becomes
// the result of lockForSend, so returning a Sent brings the bytes out to the test.
Sent send(Member& from, const std::string& scope, const Bytes& payload, const Recipients& to) {
    return sync(from.manager.lockForSend<Sent>(
        ScopeKind::group, scope, payload, addressesOf(to),
        [](CryptoTables&, const Bytes& h, const Bytes& m, const std::vector<SenderKeyTarget>& t) {
            return Sent{h, m, t};
        }));
}

// Gives nothing both when the device is not a target and when its target has no hand-out, which is
// how a device that already holds the key appears.
std::optional<Bytes> handOutFor(const Sent& s, const std::string& user, uint32_t device) {
    for (const auto& t : s.targets)
        if (t.userId.toStdString() == user && t.deviceId == device && t.keyHandOut) {
            return fromBase64(t.keyHandOut->toStdString());
        }
    return std::nullopt;
}

Bytes receive(Member& at, const Member& from, const std::string& scope, const Sent& s,
              std::optional<Bytes> handOut = std::nullopt, const char* messageId = "m") {
    ScopeDelivery d{ScopeKind::group, scope, from.d.userId, from.d.deviceId, 12};
    // Leaving handOut out means "use the one addressed to this device". A test that wants to
    // deliver a message without a hand-out has to pass Bytes{}, which is present but empty and so
    // skips the lookup.
    if (!handOut) handOut = handOutFor(s, at.d.userId, at.d.deviceId);
    return sync(at.keys.open(d, s.message, std::string(messageId), handOut));
}

struct Group {
    // The members keep working against this one service, so it is declared before them. All three
    // devices publish their keys before the first send, since a hand-out needs the recipient's
    // published keys.
    FakeKeyApi api;
    Member alice{kAliceId, 1, api};
    Member bob{kBobId, 2, api};
    Member carol{kCarolId, 3, api};
    Group() {
        alice.d.publish(api);
        bob.d.publish(api);
        carol.d.publish(api);
    }
    Recipients both() { return {{kBobId, 2}, {kCarolId, 3}}; }
};

// Dereferences the row without a check, so the member must have sent to the scope before.
Bytes ownKeyId(Member& m, const std::string& scope) {
    return m.d.db.tables().ownSenderKey(scope)->keyId;
}

}  // namespace

TEST(SenderKeys, RoundTripAndSize) {
    Group g;
    Bytes payload = bytesOf("hello group");
    Sent first = send(g.alice, kGroup, payload, g.both());
    EXPECT_EQ(first.message.size(), payload.size() + kSenderKeyOverhead);
    EXPECT_EQ(first.handOut.size(), kKeyHandOutLength);
    ASSERT_TRUE(handOutFor(first, kBobId, 2) && handOutFor(first, kCarolId, 3));
    EXPECT_EQ(receive(g.bob, g.alice, kGroup, first), payload);
    EXPECT_EQ(receive(g.carol, g.alice, kGroup, first), payload);
    Sent second = send(g.alice, kGroup, bytesOf("two"), g.both());
    EXPECT_FALSE(handOutFor(second, kBobId, 2).has_value());  // Bob already holds the key
    EXPECT_EQ(receive(g.bob, g.alice, kGroup, second, Bytes{}), bytesOf("two"));
    // With no payload what remains is the fixed cost of a message, 138 bytes.
    Sent empty = send(g.alice, kGroup, Bytes{}, g.both());
    EXPECT_EQ(empty.message.size(), 138u);
}

TEST(SenderKeys, RenewalTriggers) {
    struct Case {
        const char* name;
        std::function<void(Group&)> before;
        Recipients recipients;
        bool renews;
    };
    // A new recipient may simply be given the current key, but a holder who is left out could go
    // on reading with it, so that calls for a new key. In the last row device 4 of Carol never
    // received the key, and naming it as gone still forces a renewal.
    const std::vector<Case> cases = {
        {"nothing changed", [](Group&) {}, {{kBobId, 2}, {kCarolId, 3}}, false},
        {"a new recipient only gets the key", [](Group&) {}, {{kBobId, 2}, {kCarolId, 3}, {kCarolId, 5}}, false},
        {"marked", [](Group& g) { sync(g.alice.manager.mustRenew(kGroup)); }, {{kBobId, 2}, {kCarolId, 3}}, true},
        {"a holder dropped", [](Group&) {}, {{kBobId, 2}}, true},
        {"seven days",
         [](Group& g) { g.alice.d.clock.advance(kSenderKeyLifetimeMs); },
         {{kBobId, 2}, {kCarolId, 3}},
         true},
        {"number 999 used",
         [](Group& g) {
             // Rows with a private signing key are Alice's own. messageNumber is the next number
             // to use, so 1000 means that 999, the last one allowed, has been spent.
             for (auto& r : g.alice.d.db.state.senderKeys)
                 if (r.signingPrivateKey) r.messageNumber = 1000;
         },
         {{kBobId, 2}, {kCarolId, 3}},
         true},
        {"devices gone",
         [](Group& g) { sync(g.alice.manager.mustRenewForDevicesGone(kCarolId, {4})); },
         {{kBobId, 2}, {kCarolId, 3}},
         true},
    };
    // Every case starts with a send to Bob and Carol, so both hold the key before the change is
    // made. A renewal then shows as a different key id after the second send.
    for (const auto& c : cases) {
        Group g;
        send(g.alice, kGroup, bytesOf("x"), g.both());
        const Bytes before = ownKeyId(g.alice, kGroup);
        c.before(g);
        // Carol's new device must have published keys before Alice can lock a hand-out for it. The
        // published keys stay in the service after extra goes out of scope.
        if (std::string(c.name) == "a new recipient only gets the key") {
            Device extra(kCarolId, 5, g.api);
            extra.publish(g.api);
        }
        Sent s = send(g.alice, kGroup, bytesOf("y"), c.recipients);
        EXPECT_EQ(ownKeyId(g.alice, kGroup) != before, c.renews) << c.name;
        std::size_t handOuts = 0;
        for (const auto& t : s.targets) handOuts += t.keyHandOut.has_value();
        // A new key goes to every recipient. Otherwise the two who got it in the first send need
        // nothing, which leaves 3 - 2 = 1 hand-out for the added device and 2 - 2 = 0 when nothing
        // changed.
        EXPECT_EQ(handOuts, c.renews ? c.recipients.size() : c.recipients.size() - 2 + 0) << c.name;
    }
}

TEST(SenderKeys, HandOutStartsMidChain) {
    Group g;
    std::vector<Sent> sent;
    // Carol alone receives numbers 0 to 4, which moves the chain on before Bob is added.
    for (int i = 0; i < 5; ++i) sent.push_back(send(g.alice, kGroup, Bytes{uint8_t(i)}, {{kCarolId, 3}}));
    // Bob joins the recipients: the same key, handed to him with message 5.
    sent.push_back(send(g.alice, kGroup, Bytes{5}, g.both()));
    sent.push_back(send(g.alice, kGroup, Bytes{6}, g.both()));
    ASSERT_TRUE(handOutFor(sent[5], kBobId, 2).has_value());
    EXPECT_FALSE(handOutFor(sent[5], kCarolId, 3).has_value());
    EXPECT_EQ(receive(g.bob, g.alice, kGroup, sent[5]), Bytes{5});
    EXPECT_EQ(receive(g.bob, g.alice, kGroup, sent[6], Bytes{}), Bytes{6});
    // Bob's hand-out starts the chain at number 5, and a chain cannot be run backwards. Number 4
    // is reported as a repeat although he never opened it.
    EXPECT_EQ(reasonOf([&] { receive(g.bob, g.alice, kGroup, sent[4], Bytes{}); }), "repeat");
}

TEST(SenderKeys, HeldKeyKeepsSkippedMessageKeys) {
    Group g;
    std::vector<Sent> sent;
    // Bob is the recipient from the start, so just the first of these messages carries a hand-out.
    // The others rely on the key he then holds.
    for (int i = 0; i < 12; ++i) sent.push_back(send(g.alice, kGroup, Bytes{uint8_t(i)}, {{kBobId, 2}}));
    // A hand-out locked with message 7 (Alice re-hands the same key).
    EXPECT_EQ(receive(g.bob, g.alice, kGroup, sent[0]), Bytes{0});
    for (int i = 1; i < 7; ++i) receive(g.bob, g.alice, kGroup, sent[static_cast<std::size_t>(i)], Bytes{});
    // Next number is 7: message 10 keeps 7, 8, 9; 8 opens from its kept key.
    EXPECT_EQ(receive(g.bob, g.alice, kGroup, sent[10], Bytes{}, "m10"), Bytes{10});
    // This is a copy of the row as it stands after message 10: keys 7, 8 and 9 are stored and the
    // next number is 11. Opening number 8 later must use up its stored key without moving that
    // number back.
    const SenderKeyRow held = *g.bob.d.db.tables().heldSenderKey(kGroup, kAliceId, 1, ownKeyId(g.alice, kGroup));
    EXPECT_EQ(held.skipped.size(), 3u);
    EXPECT_EQ(held.messageNumber, 11u);
    EXPECT_EQ(receive(g.bob, g.alice, kGroup, sent[8], Bytes{}, "m8"), Bytes{8});
    EXPECT_EQ(g.bob.d.db.tables().heldSenderKey(kGroup, kAliceId, 1, held.keyId)->messageNumber, 11u);
    EXPECT_EQ(reasonOf([&] { receive(g.bob, g.alice, kGroup, sent[8], Bytes{}); }), "repeat");
    // Number 4 was opened in its turn, so no key was ever stored for it. Number 8 had one that is
    // now spent. Both end as a repeat, while 9 still has its key.
    EXPECT_EQ(reasonOf([&] { receive(g.bob, g.alice, kGroup, sent[4], Bytes{}); }), "repeat");
    EXPECT_EQ(receive(g.bob, g.alice, kGroup, sent[9], Bytes{}), Bytes{9});
}

TEST(SenderKeys, MessageRefusals) {
    Group g;
    Sent s = send(g.alice, kGroup, bytesOf("payload"), {{kBobId, 2}});
    Bytes handOut = *handOutFor(s, kBobId, 2);
    auto openAs = [&](ScopeDelivery d, Bytes message, std::optional<Bytes> h) {
        return reasonOf([&] { sync(g.bob.keys.open(d, message, std::string("x"), h)); });
    };
    ScopeDelivery ok{ScopeKind::group, kGroup, kAliceId, 1, 12};
    Bytes flippedCiphertext = s.message;
    // Byte 60 lies in the ciphertext. The expected reason is the signature, so the signature is
    // checked before anything is decrypted.
    flippedCiphertext[60] ^= 1;
    Bytes number1000 = s.message;
    // The number is stored highest byte first: 0x03E8 is 1000, one above the last allowed number
    // 999.
    number1000[56] = 0x03;
    number1000[57] = 0xE8;
    // 138 bytes is the fixed cost with no ciphertext at all, so the length check wants at least
    // one byte more.
    Bytes truncated(s.message.begin(), s.message.begin() + 138);
    ScopeDelivery otherScope = ok;
    otherScope.scopeId = kOtherGroup;
    ScopeDelivery otherSender = ok;
    otherSender.fromDevice = 9;
    ScopeDelivery direct = ok;
    direct.scopeKind = ScopeKind::direct;
    ScopeDelivery secret = ok;
    secret.scopeKind = ScopeKind::secret;
    Bytes tamperedHandOut = handOut;
    tamperedHandOut.back() ^= 1;
    struct Case {
        const char* name;
        ScopeDelivery d;
        Bytes message;
        std::optional<Bytes> handOut;
        std::string reason;
    };
    // Each row changes one thing and keeps the rest valid, so the reason points at one check. The
    // two-byte message is also too short but gives format-byte, which puts that check before the
    // length. A direct scope is turned away at the door, while a secret one gets further and fails
    // because the message was locked for a group.
    const Case cases[] = {
        {"direct scope", direct, s.message, handOut, "door"},
        {"format byte", ok, Bytes{11, 1}, handOut, "format-byte"},
        {"138 bytes", ok, truncated, handOut, "length"},
        {"number 1000", ok, number1000, handOut, "message-number"},
        {"another scope", otherScope, s.message, handOut, "scope"},
        {"another kind", secret, s.message, handOut, "scope"},
        {"another device", otherSender, s.message, handOut, "sender"},
        {"no hand-out", ok, s.message, std::nullopt, "no-key"},
        {"empty hand-out", ok, s.message, Bytes{}, "no-key"},
        {"tampered hand-out", ok, s.message, tamperedHandOut, "key-hand-out"},
        {"flipped ciphertext byte", ok, flippedCiphertext, handOut, "signature"},
    };
    // A refusal must leave nothing behind. In the last row the hand-out is good and is opened
    // before the signature fails, so the new key and the pairwise session that came with it have
    // to be undone. If they were kept, the same hand-out could not be opened again.
    const std::size_t sessionsBefore = g.bob.d.db.state.sessions.size();
    for (const auto& c : cases) {
        EXPECT_EQ(openAs(c.d, c.message, c.handOut), c.reason) << c.name;
        EXPECT_TRUE(g.bob.d.db.state.senderKeys.empty()) << c.name;
        EXPECT_EQ(g.bob.d.db.state.sessions.size(), sessionsBefore) << c.name;
    }
    // The table saw the outer reason, key-hand-out. The cause inside the pairwise layer is kept
    // separately as innerReason and is what the text shows.
    try {
        sync(g.bob.keys.open(ok, s.message, std::string("x"), tamperedHandOut));
        ADD_FAILURE() << "a tampered hand-out was accepted";
    } catch (const KeyHandOutRefused& e) {
        EXPECT_EQ(e.innerReason(), "aead");
        EXPECT_STREQ(e.what(), "KeyHandOutRefused(aead)");
    }
    // The untouched message still opens after all those refusals, which is the practical proof
    // that none of them used anything up.
    EXPECT_EQ(receive(g.bob, g.alice, kGroup, s), bytesOf("payload"));
}

// A key neither held nor handed out, and a message the key has moved past,
// are outcomes the caller acts on (park, skip), not refusals; they leave the
// held key and the consumed marks as they were.
TEST(SenderKeys, OpeningTellsAMissingKeyAndARepeatFromAnOpenedMessage) {
    Group g;
    const Sent first = send(g.alice, kGroup, bytesOf("one"), {{kBobId, 2}});
    const Sent second = send(g.alice, kGroup, bytesOf("two"), {{kBobId, 2}});
    const Bytes handOut = *handOutFor(first, kBobId, 2);
    // openIn works directly on the tables it is given and takes the device's own identity as an
    // argument, so that is fetched once beforehand.
    const OwnDevice own = sync(g.bob.d.keys.ownDevice());
    const ScopeDelivery from{ScopeKind::group, kGroup, kAliceId, 1, 12};
    const Bytes keyId = senderKeyIdOf(first.message);
    struct Step {
        const char* name;
        const Sent& sent;
        Bytes handOut;
        std::string messageId;
        SenderKeyOutcome outcome;
        Bytes payload;
        bool fromHandOut;
        std::optional<uint32_t> nextNumber;  // of the held key afterwards
    };
    // The steps share one state and must run in this order. The id "m2" appears twice: the try
    // without a key leaves it unmarked, so it can be opened later. In the fifth step an old
    // hand-out arrives for a key that has moved to 2, and it must not set that key back to an
    // earlier number.
    const Step steps[] = {
        {"no key held, none handed out", second, {}, "m2", SenderKeyOutcome::noKey, {}, false, std::nullopt},
        {"the hand-out brings the key", first, handOut, "m1", SenderKeyOutcome::opened, bytesOf("one"), true, 1},
        {"the first again", first, {}, "m1-again", SenderKeyOutcome::repeat, {}, false, 1},
        {"the second with the held key", second, {}, "m2", SenderKeyOutcome::opened, bytesOf("two"), false, 2},
        {"the first again, with its hand-out", first, handOut, "m1-third", SenderKeyOutcome::repeat, {}, false, 2},
        {"the second again", second, {}, "m2-again", SenderKeyOutcome::repeat, {}, false, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        auto tables = g.bob.d.db.tables();
        const SenderKeyOpened result =
            g.bob.keys.openIn(tables, &own, from, ScopeKind::group, step.sent.message, step.messageId, step.handOut);
        EXPECT_EQ(result.outcome, step.outcome);
        EXPECT_EQ(result.payload, step.payload);
        EXPECT_EQ(result.fromHandOut, step.fromHandOut);
        // A message id is marked as consumed by a successful opening and by no other outcome. If a
        // missing key marked it, the message could not be tried again once the key arrived.
        EXPECT_EQ(g.bob.d.db.state.consumed.count(step.messageId) > 0, step.outcome == SenderKeyOutcome::opened);
        const auto held = g.bob.d.db.tables().heldSenderKey(kGroup, kAliceId, 1, keyId);
        // Compares the number the key will expect next, or nothing when no key is held. The row is
        // read afresh so that it shows what was really stored.
        EXPECT_EQ(held ? std::optional<uint32_t>(held->messageNumber) : std::nullopt, step.nextNumber);
    }
    // The asynchronous door still refuses both, by their reasons.
    EXPECT_EQ(reasonOf([&] { sync(g.bob.keys.open(from, first.message, std::string("m1-door"), std::nullopt)); }),
              "repeat");
    // Carol was never a recipient, so she holds no key at all and serves for the missing-key case.
    EXPECT_EQ(reasonOf([&] { sync(g.carol.keys.open(from, second.message, std::string("m2-door"), std::nullopt)); }),
              "no-key");
}

TEST(SenderKeys, KeyIdNeedsTheWholeHeader) {
    Group g;
    const Sent s = send(g.alice, kGroup, bytesOf("hi"), g.both());
    const Bytes id(s.handOut.begin() + 18, s.handOut.begin() + 34);  // the hand-out names the key too
    EXPECT_EQ(senderKeyIdOf(s.message), id);
    // The first 54 bytes are enough to read the key id, so nothing behind it is needed.
    EXPECT_EQ(senderKeyIdOf(ByteView(s.message.data(), 54)), id);
    // 53 is one byte short of the end of the key id. The smaller sizes make sure that nothing is
    // read past the end of a shorter message, down to an empty one.
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(38), std::size_t(53)}) {
        SCOPED_TRACE(size);
        try {
            senderKeyIdOf(ByteView(s.message.data(), size));
            ADD_FAILURE() << "a message too short for a key id gave one";
        } catch (const StrictCheckRefused& e) {
            EXPECT_EQ(e.reason(), "length");
        }
    }
}

TEST(SenderKeys, HandOutScopeAndKeyMismatch) {
    Group g;
    Sent a = send(g.alice, kGroup, bytesOf("a"), {{kBobId, 2}});
    Sent b = send(g.alice, kOtherGroup, bytesOf("b"), {{kBobId, 2}});
    // Group A's hand-out attached to a message of the other group.
    EXPECT_EQ(reasonOf([&] { receive(g.bob, g.alice, kOtherGroup, b, handOutFor(a, kBobId, 2)); }), "hand-out-scope");
    // A hand-out of the old key with a message of the renewed key.
    Bytes oldHandOut = *handOutFor(a, kBobId, 2);
    sync(g.alice.manager.mustRenew(kGroup));
    Sent renewed = send(g.alice, kGroup, bytesOf("c"), {{kBobId, 2}});
    EXPECT_EQ(reasonOf([&] { receive(g.bob, g.alice, kGroup, renewed, oldHandOut); }), "hand-out-mismatch");
    // The correct hand-out works right after the wrong one was refused, so that refusal did not
    // disturb the pairwise session.
    EXPECT_EQ(receive(g.bob, g.alice, kGroup, renewed), bytesOf("c"));
}

TEST(SenderKeys, FailedLockRollsBack) {
    Group g;
    send(g.alice, kGroup, bytesOf("x"), g.both());
    const uint32_t before = g.alice.d.db.tables().ownSenderKey(kGroup)->messageNumber;
    // The callback runs inside the same unit of work as the change to the key. When it throws, the
    // key's step forward is undone as well, and the exception reaches the caller unchanged.
    EXPECT_THROW(sync(g.alice.manager.lockForSend<int>(
                     ScopeKind::group, kGroup, bytesOf("y"), addressesOf(g.both()),
                     [](CryptoTables&, const Bytes&, const Bytes&, const std::vector<SenderKeyTarget>&) -> int {
                         throw std::runtime_error("outbox write failed");
                     })),
                 std::runtime_error);
    EXPECT_EQ(g.alice.d.db.tables().ownSenderKey(kGroup)->messageNumber, before);
    // Sender keys are not for direct chats. When locking this is an ArgumentError, while opening
    // such a message gives the "door" refusal.
    EXPECT_THROW(sync(g.alice.keys.lock(ScopeKind::direct, kGroup, Bytes{}, false, {})), crypto::ArgumentError);
}

TEST(SenderKeys, TargetsAndDeviceCache) {
    Group g;
    g.alice.devices.lists = {{kAliceId, {1, 2}}, {kBobId, {2, 7}}};
    auto targets = sync(g.alice.manager.buildGroupSendTargets({kAliceId, kBobId}));
    // The sending device, number 1 of Alice, is left out, but her other device stays in so that it
    // sees what she sent.
    EXPECT_EQ(targets, addressesOf({{kAliceId, 2}, {kBobId, 2}, {kBobId, 7}}));
    sync(g.alice.manager.buildGroupSendTargets({kAliceId, kBobId}));
    EXPECT_EQ(g.alice.devices.calls, 2);  // once per member within 60 s
    // Advancing by exactly the cache time already makes the entry stale, so Bob's list is fetched
    // a third time.
    g.alice.d.clock.advance(kDeviceListCacheMs);
    sync(g.alice.manager.buildGroupSendTargets({kBobId}));
    EXPECT_EQ(g.alice.devices.calls, 3);
    auto direct = sync(g.alice.manager.buildDirectSendTargets(kBobId));
    // For a direct chat the other person's devices come first and Alice's own second device
    // follows.
    EXPECT_EQ(direct, addressesOf({{kBobId, 2}, {kBobId, 7}, {kAliceId, 2}}));
    g.alice.devices.calls = 0;
    // Carol has no entry in the fake, so her list comes back empty. An empty answer is checked
    // once more before it becomes an error.
    EXPECT_THROW(sync(g.alice.manager.buildDirectSendTargets(kCarolId)), NoActiveDevice);
    EXPECT_EQ(g.alice.devices.calls, 2);  // fetched once more before giving up
}

TEST(SenderKeys, ReAddressing) {
    Group g;
    Sent s = send(g.alice, kGroup, bytesOf("hi"), {{kBobId, 2}, {kCarolId, 3}});
    Device bob5(kBobId, 5, g.api);
    bob5.publish(g.api);
    g.alice.devices.lists = {{kBobId, {2, 5}}, {kCarolId, {3}}};
    using Targets = std::vector<SenderKeyTarget>;
    // named is what the relay says the devices should be. The message and its hand-out are passed
    // in as they were first locked, so only the targets are worked out again.
    auto redo = [&](std::vector<std::pair<std::string, std::vector<uint32_t>>> named) {
        return sync(g.alice.manager.reAddress<Targets>(s.handOut, {kBobId, kCarolId}, s.message, named, kGroup,
                                                       s.targets, [](CryptoTables&, const Targets& t) { return t; }));
    };
    // For a named user the relay's list replaces the old targets: Bob's device 2 goes and device 5
    // comes in with its own hand-out. Carol's entry is carried over and comes first.
    Targets t = redo({{kBobId, {5}}});
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].userId, QString::fromStdString(kCarolId));  // not named: unchanged
    EXPECT_EQ(t[1].deviceId, 5u);
    ASSERT_TRUE(t[1].keyHandOut.has_value());
    // Bob's devices 2 and 5 and Carol's 3. Device 2 is no longer a target, but it did get the key
    // and so stays on record as a holder.
    EXPECT_EQ(g.alice.d.db.tables().handedTo(kGroup, senderKeyIdOf(s.message)).size(), 3u);
    try {
        // Device 9 is missing from Bob's list of 2 and 5. The relay's word alone is not enough to
        // hand out a key. The same goes for the user below, who is not among the members passed
        // in.
        redo({{kBobId, {9}}});
        FAIL();
    } catch (const CryptoStateError& e) {
        EXPECT_STREQ(e.what(), "the relay named a device the device list lacks");
    }
    EXPECT_THROW(redo({{"99999999-0000-4000-8000-000000000009", {1}}}), CryptoStateError);
    // The new device opens the unchanged message with its hand-out.
    Scopes scopes;
    // Opening needs just the device's own tables and pairwise layer, so no manager is built for
    // it.
    SenderKeyCrypto bob5Keys(bob5.db, bob5.signedIn, scopes, bob5.chat, bob5.clock);
    ScopeDelivery d{ScopeKind::group, kGroup, kAliceId, 1, 12};
    EXPECT_EQ(sync(bob5Keys.open(d, s.message, std::string("m"), fromBase64(t[1].keyHandOut->toStdString()))),
              bytesOf("hi"));
}
