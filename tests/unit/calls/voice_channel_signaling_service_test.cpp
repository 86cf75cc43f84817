/*
 * Checks the signaling of voice channels in both directions, with fakes for the signed-in device,
 * the seed crypto, the channel's bots and the socket. Outbound, a seed is sealed once per device
 * and the results leave in one frame. Inbound, a JSON payload is checked first, then opened, then
 * published on a stream; payloads that fail on the way are dropped without an error to the caller.
 * Stream events are looked at only after drain(), which lets queued deliveries run.
 */
#include "core/calls/voice_channel_signaling_service.h"

#include "base/bytes/encoding.h"
#include "core/settings/token_storage.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

namespace kavru::calls {
namespace {

class VoiceSigTestSignedIn final : public SignedInDevice {
public:
    QCoro::Task<std::optional<QString>> getUserId() override { co_return std::optional<QString>(userId); }
    QCoro::Task<std::optional<int64_t>> getDeviceId() override { co_return int64_t{1}; }
    // Inbound keys whose sender equals this user are dropped, so the test frames come from "bob".
    std::optional<QString> userId = QStringLiteral("me");
};

// Holds the arguments of one open call, so a test can check what the service read from the
// payload.
struct VoiceSigTestOpened {
    QString channelId;
    Bytes ciphertext;
    bool fromBot = false;
    uint32_t keyVersion = 0;
    int msgType = 0;
    int64_t fromDevice = 0;
    QString fromUser;
};

class VoiceSigTestCrypto final : public VoiceSeedCrypto {
public:
    // Seals as the seed followed by the device id; the message type is the
    // device id plus 10.
    QCoro::Task<std::pair<Bytes, int>> sealVoiceSeed(int64_t deviceId, QString userId,
                                                     const SecureBytes& seed) override {
        const QString device = userId + ":" + QString::number(deviceId);
        // Recorded before the failure check, so this lists the devices tried and not only those
        // that were sealed.
        sealed.push_back(device);
        if (failing.contains(device)) throw std::runtime_error("no session");
        Bytes out(seed.span().begin(), seed.span().end());
        // The device id at the end makes each ciphertext different, so a seal paired with the
        // wrong recipient is noticed.
        out.push_back(static_cast<uint8_t>(deviceId));
        co_return std::pair<Bytes, int>{std::move(out), static_cast<int>(deviceId) + 10};
    }
    QCoro::Task<SecureBytes> openVoiceSeed(QString channelId, Bytes ciphertext, bool fromBot, uint32_t keyVersion,
                                           int msgType, int64_t fromDevice, QString fromUser) override {
        opened.push_back(VoiceSigTestOpened{channelId, ciphertext, fromBot, keyVersion, msgType, fromDevice, fromUser});
        if (openFails) throw std::runtime_error("cannot open");
        // Opening gives back the ciphertext unchanged. A test can compare the published seed with
        // the bytes it put into the frame.
        co_return SecureBytes(ciphertext);
    }
    QSet<QString> failing;
    bool openFails = false;
    QStringList sealed;
    std::vector<VoiceSigTestOpened> opened;
};

class VoiceSigTestOccupants final : public VoiceOccupantBots {
public:
    bool isBotOccupant(const QString& channelId, const QString& userId) const override {
        // The key joins channel and user, so a bot counts only in the channel it occupies.
        return bots.contains(channelId + "/" + userId);
    }
    QSet<QString> bots;
};

// Presence frames have no key, so they leave the version at 0 and the recipients empty.
struct VoiceSigTestFrame {
    QString type;
    QString channelId;
    int64_t keyVersion = 0;
    std::vector<CallSeedRecipient> recipients;
};

class VoiceSigTestSender final : public VoiceFrameSender {
public:
    void sendVoicePresence(const QString& channelId, const QString& frameType) override {
        // A closed socket throws before anything is recorded, so a failed send adds no frame.
        if (!connected) throw std::runtime_error("WebSocket not connected");
        frames.push_back(VoiceSigTestFrame{frameType, channelId, 0, {}});
    }
    void sendVoiceKey(const QString& channelId, int64_t keyVersion,
                      const std::vector<CallSeedRecipient>& recipients) override {
        if (!connected) throw std::runtime_error("WebSocket not connected");
        frames.push_back(VoiceSigTestFrame{QStringLiteral("voice_key"), channelId, keyVersion, recipients});
    }
    bool connected = true;
    std::vector<VoiceSigTestFrame> frames;
};

const QByteArray kVoiceSigTestSeed(32, 'v');

// Builds a new SecureBytes for each call, as sendKey() takes one for itself.
SecureBytes voiceSigTestSeed() {
    return SecureBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kVoiceSigTestSeed.constData()),
                                                static_cast<std::size_t>(kVoiceSigTestSeed.size())));
}

// What the crypto fake's output must look like in a frame: the 32 seed bytes and one byte for the
// device, 33 in all, which Base64 turns into 44 characters without padding.
QString voiceSigTestSealedFor(int64_t deviceId) {
    return (kVoiceSigTestSeed + QByteArray(1, static_cast<char>(deviceId))).toBase64();
}

// A complete frame that is accepted as it stands. Tests change one field of their copy, so a
// refusal can only come from that field.
Json voiceSigTestKeyFrame() {
    return Json{{"channel_id", "vc1"}, {"from_user", "bob"},
                {"from_device", 7},    {"ciphertext", kVoiceSigTestSeed.toBase64().toStdString()},
                {"key_version", 4},    {"msg_type", 11}};
}

class VoiceChannelSignalingServiceTest : public test::LoopTest {
protected:
    VoiceSigTestSignedIn signedIn;
    VoiceSigTestCrypto crypto;
    VoiceSigTestOccupants occupants;
    VoiceSigTestSender sender;
    VoiceChannelSignalingService service{signedIn, crypto, occupants, sender};
};

TEST_F(VoiceChannelSignalingServiceTest, JoinAndLeaveSendTheirFrames) {
    // Join and leave are plain calls, not tasks: the frame is with the sender when they return,
    // and a closed socket throws straight to the caller.
    service.sendJoin("vc1");
    service.sendLeave("vc2");
    ASSERT_EQ(sender.frames.size(), 2u);
    EXPECT_EQ(sender.frames[0].type, "voice_join");
    EXPECT_EQ(sender.frames[0].channelId, "vc1");
    EXPECT_EQ(sender.frames[1].type, "voice_leave");
    EXPECT_EQ(sender.frames[1].channelId, "vc2");

    sender.connected = false;
    EXPECT_THROW(service.sendJoin("vc1"), std::runtime_error);
    EXPECT_THROW(service.sendLeave("vc1"), std::runtime_error);
}

struct VoiceSigTestSendCase {
    const char* name;
    std::vector<VoiceKeyDevice> devices;
    QSet<QString> failing;
    // The devices of the sent frame, in order; empty: nothing sent.
    QStringList sentTo;
};

TEST_F(VoiceChannelSignalingServiceTest, SendKeySealsForEachDeviceAndSkipsFailures) {
    // With ann:5 failing, all three devices are still tried, and the one frame carries bob:3 and
    // bob:4 in their original order. If every seal fails, or there are no devices, no frame goes
    // out.
    const std::vector<VoiceSigTestSendCase> cases{
        {"all sealed", {{3, "bob"}, {5, "ann"}, {4, "bob"}}, {}, {"bob:3", "ann:5", "bob:4"}},
        {"one fails", {{3, "bob"}, {5, "ann"}, {4, "bob"}}, {"ann:5"}, {"bob:3", "bob:4"}},
        {"first fails", {{3, "bob"}, {5, "ann"}}, {"bob:3"}, {"ann:5"}},
        {"all fail", {{3, "bob"}, {5, "ann"}}, {"bob:3", "ann:5"}, {}},
        {"no devices", {}, {}, {}},
    };
    for (const VoiceSigTestSendCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The service and its fakes are shared by all cases, so the records are emptied before
        // each one.
        sender.frames.clear();
        crypto.sealed.clear();
        crypto.failing = c.failing;
        runTask(service.sendKey("vc1", 9, c.devices, voiceSigTestSeed()));

        // Every device was tried, in order.
        QStringList tried;
        for (const auto& [deviceId, userId] : c.devices) tried.push_back(userId + ":" + QString::number(deviceId));
        EXPECT_EQ(crypto.sealed, tried);

        // An empty frame would tell nobody anything, so none may be sent at all.
        if (c.sentTo.isEmpty()) {
            EXPECT_TRUE(sender.frames.empty());
            continue;
        }
        ASSERT_EQ(sender.frames.size(), 1u);
        const VoiceSigTestFrame& frame = sender.frames[0];
        EXPECT_EQ(frame.type, "voice_key");
        EXPECT_EQ(frame.channelId, "vc1");
        EXPECT_EQ(frame.keyVersion, 9);
        QStringList sentTo;
        for (const CallSeedRecipient& r : frame.recipients) {
            sentTo.push_back(r.userId + ":" + QString::number(r.deviceId));
            EXPECT_EQ(r.ciphertext, voiceSigTestSealedFor(r.deviceId));
            // The fake's message type is the device id plus 10, so device 3 must carry 13. This
            // ties the type to its recipient.
            EXPECT_EQ(r.msgType, r.deviceId + 10);
        }
        EXPECT_EQ(sentTo, c.sentTo);
    }
}

TEST_F(VoiceChannelSignalingServiceTest, SendKeyFailsWhileTheSocketIsDown) {
    sender.connected = false;
    // A seal that fails costs one recipient, but a closed socket means that nobody gets the key,
    // so this error is passed on to the caller.
    EXPECT_THROW(runTask(service.sendKey("vc1", 1, {{3, "bob"}}, voiceSigTestSeed())), std::runtime_error);
}

// change edits a valid frame. opened says whether the crypto was asked at all, published whether
// an event reached the listener.
struct VoiceSigTestInboundCase {
    const char* name;
    std::function<void(Json&)> change;
    bool opened;
    bool published;
};

TEST_F(VoiceChannelSignalingServiceTest, InboundKeysAreOpenedOrDropped) {
    // Each refused case is refused before the crypto is called. The version has to fit in 32
    // unsigned bits: 1 << 32 is 4294967296, one more than the largest value.
    const std::vector<VoiceSigTestInboundCase> cases{
        {"complete", [](Json&) {}, true, true},
        {"no channel_id", [](Json& p) { p.erase("channel_id"); }, false, false},
        {"no from_user", [](Json& p) { p.erase("from_user"); }, false, false},
        {"no ciphertext", [](Json& p) { p.erase("ciphertext"); }, false, false},
        {"ciphertext not Base64", [](Json& p) { p["ciphertext"] = "%%%"; }, false, false},
        {"own user", [](Json& p) { p["from_user"] = "me"; }, false, false},
        // Without the device or the message type there is no telling which
        // session sealed the seed.
        {"no from_device", [](Json& p) { p.erase("from_device"); }, false, false},
        {"no msg_type", [](Json& p) { p.erase("msg_type"); }, false, false},
        {"msg_type of a message", [](Json& p) { p["msg_type"] = 3; }, false, false},
        {"negative key_version", [](Json& p) { p["key_version"] = -1; }, false, false},
        {"key_version beyond 32 bits", [](Json& p) { p["key_version"] = int64_t{1} << 32; }, false, false},
    };
    for (const VoiceSigTestInboundCase& c : cases) {
        SCOPED_TRACE(c.name);
        crypto.opened.clear();
        std::vector<VoiceKeyEvent> keys;
        // Declared after keys, so it is destroyed before the vector its callback writes to.
        Subscription sub = service.keys().listen([&](const VoiceKeyEvent& e) {
            // The event is only lent to the callback. It is rebuilt field by field, with the seed
            // copied through clone(), to keep it for the checks below.
            keys.push_back(VoiceKeyEvent{e.channelId, e.fromUser, e.fromDevice, e.seed.clone(), e.keyVersion});
        });
        Json payload = voiceSigTestKeyFrame();
        c.change(payload);
        runTask(service.handleInboundKey(payload));
        drain();
        EXPECT_EQ(crypto.opened.size(), c.opened ? 1u : 0u);
        // This has to stop the test on a mismatch, because keys[0] and opened[0] are read below.
        ASSERT_EQ(keys.size(), c.published ? 1u : 0u);
        if (!c.published) continue;
        const VoiceSigTestOpened& o = crypto.opened[0];
        EXPECT_EQ(o.channelId, "vc1");
        EXPECT_EQ(o.fromUser, "bob");
        EXPECT_EQ(o.fromDevice, 7);
        EXPECT_EQ(o.keyVersion, 4u);
        EXPECT_EQ(o.msgType, 11);
        EXPECT_FALSE(o.fromBot);
        EXPECT_EQ(keys[0].channelId, "vc1");
        // The identity joins the user and the device, so two devices of one user stay apart.
        EXPECT_EQ(keys[0].identity(), "bob:7");
        EXPECT_EQ(keys[0].keyVersion, 4);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(keys[0].seed.span().data()),
                             static_cast<qsizetype>(keys[0].seed.span().size())),
                  kVoiceSigTestSeed);
    }
}

TEST_F(VoiceChannelSignalingServiceTest, InboundKeyDefaultsAndBotFlag) {
    std::vector<int64_t> versions;
    Subscription sub = service.keys().listen([&](const VoiceKeyEvent& e) { versions.push_back(e.keyVersion); });
    // A bot of another channel is no bot here.
    occupants.bots = {"vc1/bot", "vc2/bob"};
    // A frame without key_version is accepted as version 0, unlike one with a negative version,
    // which is dropped.
    Json withoutVersion = voiceSigTestKeyFrame();
    withoutVersion.erase("key_version");
    runTask(service.handleInboundKey(withoutVersion));
    Json fromBot = voiceSigTestKeyFrame();
    // "bot" is listed for vc1, the channel of this frame, so the seed is opened as a bot's. "bob"
    // is listed for vc2 only and stays an ordinary user.
    fromBot["from_user"] = "bot";
    runTask(service.handleInboundKey(fromBot));
    drain();
    ASSERT_EQ(crypto.opened.size(), 2u);
    EXPECT_EQ(crypto.opened[0].keyVersion, 0u);
    EXPECT_FALSE(crypto.opened[0].fromBot);
    EXPECT_TRUE(crypto.opened[1].fromBot);
    EXPECT_EQ(versions, (std::vector<int64_t>{0, 4}));
}

TEST_F(VoiceChannelSignalingServiceTest, SeedsThatCannotBeOpenedAreDropped) {
    int published = 0;
    Subscription sub = service.keys().listen([&](const VoiceKeyEvent&) { ++published; });
    crypto.openFails = true;
    // The crypto's exception must end inside the service. The open was tried once, and nothing is
    // published.
    EXPECT_NO_THROW(runTask(service.handleInboundKey(voiceSigTestKeyFrame())));
    drain();
    EXPECT_EQ(crypto.opened.size(), 1u);
    EXPECT_EQ(published, 0);
}

TEST_F(VoiceChannelSignalingServiceTest, ModeratorOrdersAndClosedChannels) {
    std::vector<VoiceModerationOrder> orders;
    QStringList closed;
    Subscription orderSub =
        service.moderationOrders().listen([&](const VoiceModerationOrder& o) { orders.push_back(o); });
    Subscription closedSub = service.closedChannels().listen([&](const QString& id) { closed.push_back(id); });

    // The display name is blanks only. It is kept as it came, and only name() passes over it.
    const Json moved{{"from_channel_id", "vc1"},
                     {"to_channel_id", "vc2"},
                     {"by_user_id", "mod"},
                     {"by_username", "modname"},
                     {"by_display_name", "  "}};
    service.handleInboundMoved(moved);
    // A move without a target, or without the user who ordered it, is dropped. Of the three moves
    // only the first is published.
    Json emptyTarget = moved;
    emptyTarget["to_channel_id"] = "";
    service.handleInboundMoved(emptyTarget);
    Json noModerator = moved;
    noModerator.erase("by_user_id");
    service.handleInboundMoved(noModerator);
    service.handleInboundDisconnected(Json{{"channel_id", "vc3"}, {"by_user_id", "mod"}});
    service.handleInboundDisconnected(Json{{"channel_id", ""}, {"by_user_id", "mod"}});
    // Of the three disconnects only the first passes: the second has an empty channel, and this
    // one names no moderator.
    service.handleInboundDisconnected(Json{{"channel_id", "vc3"}});
    service.handleInboundChannelClosed(Json{{"channel_id", "vc4"}});
    // An id that is a number rather than a string is dropped like a missing one.
    service.handleInboundChannelClosed(Json{{"channel_id", 4}});
    service.handleInboundChannelClosed(Json{{"other", "vc5"}});
    drain();

    // The blank display name is expected unchanged in the order itself.
    const VoiceModerator byMod{"mod", QStringLiteral("modname"), QStringLiteral("  ")};
    const std::vector<VoiceModerationOrder> expected{VoiceMoveOrder{byMod, "vc1", "vc2"},
                                                     VoiceDisconnectOrder{VoiceModerator{"mod", {}, {}}, "vc3"}};
    // Both kinds of order share one stream, so this also checks that they arrive in the order they
    // came in.
    EXPECT_EQ(orders, expected);
    ASSERT_FALSE(orders.empty());
    // A blank display name: the order is named by the username.
    EXPECT_EQ(std::get<VoiceMoveOrder>(orders[0]).moderator.name(), QStringLiteral("modname"));
    EXPECT_EQ(closed, QStringList{"vc4"});
}

TEST_F(VoiceChannelSignalingServiceTest, ClosedStreamsPublishNothing) {
    int published = 0;
    Subscription keySub = service.keys().listen([&](const VoiceKeyEvent&) { ++published; });
    Subscription orderSub = service.moderationOrders().listen([&](const VoiceModerationOrder&) { ++published; });
    Subscription closedSub = service.closedChannels().listen([&](const QString&) { ++published; });
    // The listeners are attached first, so a zero count comes from the closing and not from nobody
    // listening. Payloads that arrive later must be ignored without throwing.
    service.keys().close();
    service.moderationOrders().close();
    service.closedChannels().close();
    runTask(service.handleInboundKey(voiceSigTestKeyFrame()));
    service.handleInboundDisconnected(Json{{"channel_id", "vc3"}, {"by_user_id", "mod"}});
    service.handleInboundChannelClosed(Json{{"channel_id", "vc4"}});
    drain();
    EXPECT_EQ(published, 0);
}

}  // namespace
}  // namespace kavru::calls
