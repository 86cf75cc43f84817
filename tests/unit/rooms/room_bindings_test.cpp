// The rooms' bindings: whether frames can be encrypted here, and the
// router's call frames reaching the call signalling while a session runs.
#include "core/network/socket_events.h"
#include "core/network/user_api.h"
#include "core/rooms/call_signal_bindings.h"
#include "core/rooms/room_bindings.h"
#include "core/settings/token_storage.h"
#include "platform/media_room/media_elements.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

using namespace kavru;
using namespace kavru::rooms;

namespace {

TEST(RoomFrameEncryptionTest, FramesAreEncryptedOnlyWithEveryMediaElementPresent) {
    struct Case {
        const char* name;
        std::vector<std::string> missing;
        bool here;
    };
    const std::vector<Case> cases = {
        {"everything present", {}, true},
        {"no WebRTC connection", {"webrtcbin"}, false},
        {"no Opus and no DTLS", {"opusenc", "dtlssrtpenc"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RoomFrameEncryption([&] { return c.missing; }).here(), c.here);
    }
}

TEST(RoomFrameEncryptionTest, ThisSystemHasTheMediaElements) {
    EXPECT_EQ(media_room::missingMediaRoomElements(), std::vector<std::string>());
    EXPECT_TRUE(RoomFrameEncryption(media_room::missingMediaRoomElements).here());
}

TEST(RoomIceServersTest, TheRelaysOfATokenAnswerAreWrittenAsTheConnectionsTakeThem) {
    struct Case {
        const char* name;
        ICEServer server;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"stun", {{"stun:stun.example.org:3478"}, std::nullopt, std::nullopt}, {"stun://stun.example.org:3478"}},
        {"turn with its credentials",
         {{"turn:relay.example.org:3478?transport=udp"}, QStringLiteral("u"), QStringLiteral("p")},
         {"turn://u:p@relay.example.org:3478?transport=udp"}},
        {"credentials escaped",
         {{"turns:relay.example.org:5349"}, QStringLiteral("a@b:c"), QStringLiteral("p/w")},
         {"turns://a%40b%3Ac:p%2Fw@relay.example.org:5349"}},
        {"several addresses, others left out",
         {{"stun:a.example.org", "https://b.example.org", "nothing", "turn:"}, std::nullopt, std::nullopt},
         {"stun://a.example.org"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(transportIceServers({c.server}), c.expected);
    }
}

class BindingsTestServerTime final : public ServerTime {
public:
    int64_t estimatedServerNowMs() const override { return 0; }
};

class BindingsTestSignedIn final : public SignedInDevice {
public:
    QCoro::Task<std::optional<QString>> getUserId() override { co_return QStringLiteral("alice"); }
    QCoro::Task<std::optional<int64_t>> getDeviceId() override { co_return 1; }
};

class BindingsTestCrypto final : public calls::CallSeedCrypto {
public:
    QCoro::Task<std::pair<Bytes, int>> wrapForRecipient(int64_t, QString, const SecureBytes&) override {
        co_return std::pair<Bytes, int>{};
    }
    QCoro::Task<SecureBytes> unwrapFromSender(Bytes, calls::CallSeedDoor, std::optional<QString>, int, int64_t,
                                              QString) override {
        co_return SecureBytes();
    }
};

class BindingsTestNotice final : public calls::UnknownCallerNotice {
public:
    QCoro::Task<void> unknownCaller(QString, QString) override { co_return; }
};

class BindingsTestDevices final : public calls::PeerDeviceList {
public:
    QCoro::Task<std::vector<int64_t>> deviceIdsOf(QString) override { co_return std::vector<int64_t>{}; }
};

class BindingsTestSender final : public calls::CallFrameSender {
public:
    void sendCallSignal(const QString&, const QString&, const std::vector<calls::CallSeedRecipient>&, const QString&,
                        bool) override {}
    void sendCallControl(const QString&, const QString&, const QString&, const QString&) override {}
};

class CallSignalIntakeTest : public test::LoopTest {
protected:
    void hangUpFrame(const QString& callId) {
        events.publish(
            CallEvent{CallFrame::callHangup,
                      Json{{"from_user", "bob"}, {"conversation_id", "c1"}, {"call_id", callId.toStdString()}}});
        drain();
    }
    void refusalFrame(const QString& callId) {
        events.publish(
            AnswerEvent{AnswerFrame::refused, Json{{"code", "try_again"}, {"call_id", callId.toStdString()}}});
        drain();
    }

    BindingsTestServerTime serverTime;
    BindingsTestSignedIn signedIn;
    BindingsTestCrypto crypto;
    BindingsTestNotice notice;
    BindingsTestDevices devices;
    BindingsTestSender sender;
    calls::CallSignalingService signaling{clock, serverTime, signedIn, crypto, notice, devices, sender};
    SocketEvents events;
    CallSignalIntake intake{signaling, events};
};

TEST_F(CallSignalIntakeTest, TheRoutersCallFramesReachTheSignallingWhileTheSessionRuns) {
    QStringList heard;
    Subscription a = signaling.controls().listen(
        [&](const calls::CallControlEvent& e) { heard.push_back(QStringLiteral("control ") + e.callId); });
    Subscription b =
        signaling.refusals().listen([&](const QString& id) { heard.push_back(QStringLiteral("refused ") + id); });

    hangUpFrame(QStringLiteral("before"));
    runTask(intake.start());
    hangUpFrame(QStringLiteral("during"));
    refusalFrame(QStringLiteral("during"));
    runTask(intake.stop());
    hangUpFrame(QStringLiteral("after"));
    refusalFrame(QStringLiteral("after"));

    EXPECT_EQ(heard, QStringList({"control during", "refused during"}));
}

}  // namespace
