/*
 * Runs a CallSignalingService against in-memory fakes and checks what it opens, publishes, logs
 * and sends. Inbound JSON frames enter through handleInbound, reach the crypto fake, and come out
 * as events, which wait in the service until somebody listens. Outbound calls go the other way:
 * the device list is asked, the seed is sealed per device, and the sender fake records the frame.
 * Two clocks matter: the server's judges how old an invite is, the device's judges repeats. Tests
 * call drain() before they look at delivered events.
 */
#include "core/calls/call_signaling_service.h"

#include "base/async/completer.h"
#include "base/bytes/encoding.h"
#include "base/log/log.h"
#include "core/crypto/errors.h"
#include "core/settings/token_storage.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kavru::calls {
namespace {

// Stands still until a test moves it, so the age of a frame is exact to the millisecond.
class SignalingTestServerTime final : public ServerTime {
public:
    int64_t estimatedServerNowMs() const override { return nowMs; }
    int64_t nowMs = 0;
};

class SignalingTestSignedIn final : public SignedInDevice {
public:
    // A copy: co_return of a member would move it out.
    QCoro::Task<std::optional<QString>> getUserId() override { co_return std::optional<QString>(userId); }
    QCoro::Task<std::optional<int64_t>> getDeviceId() override { co_return int64_t{1}; }
    // The intake cases for own frames put this same "me" into from_user to have them dropped.
    std::optional<QString> userId = QStringLiteral("me");
};

// Picks how unwrapFromSender ends: seed returns the bytes, the other three each throw a different
// exception that the service has to tell apart.
enum class SignalingTestOpen { seed, alreadyOpened, keyPin, refused };

// The arguments of one attempt to open a seed, kept so that tests can compare them with the frame.
// The ciphertext is left out.
struct SignalingTestOpened {
    CallSeedDoor door = CallSeedDoor::callInvite;
    std::optional<QString> messageId;
    int msgType = 0;
    int64_t fromDevice = 0;
    QString fromUser;
};

// Sealing here is a visible transformation: the seed plus one byte for the device id, with the id
// plus one as message type. For device 4 that gives the seed followed by 0x04 and type 5, so a
// test can tell which device a result was made for.
class SignalingTestCrypto final : public CallSeedCrypto {
public:
    QCoro::Task<std::pair<Bytes, int>> wrapForRecipient(int64_t deviceId, QString userId,
                                                        const SecureBytes& seed) override {
        // Thrown before the device is noted in sealed. Inside a coroutine the exception is kept in
        // the task and comes out where the task is awaited.
        if (sealFails) throw std::runtime_error("sealing failed");
        sealed.push_back(userId + "/" + QString::number(deviceId));
        Bytes out(seed.span().begin(), seed.span().end());
        // The cast keeps the low byte, so device ids in these tests must stay below 256 to remain
        // distinct.
        out.push_back(static_cast<uint8_t>(deviceId));
        co_return std::pair<Bytes, int>{std::move(out), static_cast<int>(deviceId) + 1};
    }
    QCoro::Task<SecureBytes> unwrapFromSender(Bytes ciphertext, CallSeedDoor door, std::optional<QString> messageId,
                                              int msgType, int64_t fromDevice, QString fromUser) override {
        // Noted before the gate and before any throw, so opened counts attempts, including failed
        // ones and ones still waiting.
        opened.push_back(SignalingTestOpened{door, messageId, msgType, fromDevice, fromUser});
        // Holds the attempt half done, which lets a test have two of them in flight at once. The
        // outcome is chosen after the wait.
        if (gate) co_await gate->future();
        switch (open) {
        case SignalingTestOpen::seed:
            break;
        case SignalingTestOpen::alreadyOpened:
            throw AlreadyOpened();
        case SignalingTestOpen::keyPin:
            throw crypto::KeyPinRefused(fromUser.toStdString(), static_cast<uint32_t>(fromDevice));
        case SignalingTestOpen::refused:
            throw crypto::StrictCheckRefused("no-session");
        }
        // The ciphertext itself is the seed, so whatever the service decoded from Base64 is what
        // the listener should receive.
        co_return SecureBytes(ciphertext);
    }
    SignalingTestOpen open = SignalingTestOpen::seed;
    // When set, opening waits for it.
    std::optional<Completer<void>> gate;
    bool sealFails = false;
    std::vector<SignalingTestOpened> opened;
    QStringList sealed;
};

// Keeps each notice as "callId@conversationId", for example "k1@c1", so one string comparison
// covers both arguments and the number of notices.
class SignalingTestNotice final : public UnknownCallerNotice {
public:
    QCoro::Task<void> unknownCaller(QString callId, QString conversationId) override {
        shown.push_back(callId + "@" + conversationId);
        co_return;
    }
    QStringList shown;
};

class SignalingTestDevices final : public PeerDeviceList {
public:
    QCoro::Task<std::vector<int64_t>> deviceIdsOf(QString userId) override {
        // Lets a test prove that the list was asked, or that it was not, as when sending the own
        // key to one known device.
        asked.push_back(userId);
        co_return std::vector<int64_t>(ids);
    }
    std::vector<int64_t> ids;
    QStringList asked;
};

// One record for both kinds of sending. Signals leave toUser empty; controls leave recipients
// empty and video false.
struct SignalingTestFrame {
    QString type;
    QString callId;
    QString conversationId;
    QString toUser;
    std::vector<CallSeedRecipient> recipients;
    bool video = false;
};

// Throws before recording while connected is false, so a failed send leaves frames unchanged.
class SignalingTestSender final : public CallFrameSender {
public:
    void sendCallSignal(const QString& callId, const QString& conversationId,
                        const std::vector<CallSeedRecipient>& recipients, const QString& frameType,
                        bool video) override {
        if (!connected) throw std::runtime_error("WebSocket not connected");
        frames.push_back(SignalingTestFrame{frameType, callId, conversationId, {}, recipients, video});
    }
    void sendCallControl(const QString& callId, const QString& conversationId, const QString& toUser,
                         const QString& frameType) override {
        if (!connected) throw std::runtime_error("WebSocket not connected");
        frames.push_back(SignalingTestFrame{frameType, callId, conversationId, toUser, {}, false});
    }
    bool connected = true;
    std::vector<SignalingTestFrame> frames;
};

const QByteArray kSignalingTestSeed(32, 's');

// Builds a frame that passes every intake check; tests then remove or change one field. The
// key_version is deliberately a floating-point 2.0, and the listener is expected to get the
// integer 2.
Json signalingTestFrame(const QString& callId, int64_t sentAtMs) {
    const QByteArray seed = kSignalingTestSeed;
    return Json{{"from_user", "bob"},
                {"conversation_id", "c1"},
                {"from_device", 7},
                {"call_id", callId.toStdString()},
                {"ciphertext", seed.toBase64().toStdString()},
                {"msg_type", 3},
                {"message_id", "m1"},
                {"sent_at", sentAtMs},
                {"key_version", 2.0},
                {"video", true}};
}

// Owns the fakes, the service under test and the last event seen. The log sink and throttle window
// are process-wide settings, so they are replaced on construction and put back on destruction.
class CallSignalingServiceTest : public test::LoopTest {
protected:
    CallSignalingServiceTest() {
        // The service's clock runs ten minutes behind this device's.
        serverTime.nowMs = clock.nowMs() - 600'000;
        previousSink_ = log::setSink([this](log::Level, const QString& line) { logLines.push_back(line); });
        // With a zero window, similar lines logged in quick succession are not held back;
        // FailuresToOpen expects exactly one line for each failure that logs.
        previousWindow_ = log::setThrottleWindowMs(0);
    }
    ~CallSignalingServiceTest() override {
        // The installed sink captures this, so leaving it in place would have later log lines
        // write into a destroyed fixture.
        log::setSink(previousSink_);
        log::setThrottleWindowMs(previousWindow_);
    }

    void handle(const Json& payload, const QString& type) { runTask(service.handleInbound(payload, type)); }

    // Stamped with the server's current time, so the frame is fresh even after a test has moved
    // that clock.
    Json frame(const QString& callId = QStringLiteral("k1")) { return signalingTestFrame(callId, serverTime.nowMs); }

    // Listens (taking what waited) and collects what arrives.
    void listen() {
        subscription_ = service.listenCallSignals([this](const CallSignalEvent& e) {
            // Turns an event into a string such as "k1:key", so order, type and count are all
            // checked by comparing one list.
            received.push_back(QString("%1:%2").arg(e.callId, e.type == CallSignalEventType::key ? "key" : "invite"));
            // The event is only lent by const reference, so the seed is cloned to outlive the
            // callback.
            lastSeed = e.seed.clone();
            lastVideo = e.video;
            lastKeyVersion = e.keyVersion;
            lastFromDevice = e.fromDevice;
        });
    }

    SignalingTestServerTime serverTime;
    SignalingTestSignedIn signedIn;
    SignalingTestCrypto crypto;
    SignalingTestNotice notice;
    SignalingTestDevices devices;
    SignalingTestSender sender;
    // Declared after the fakes it is given. Members are built in this order and destroyed in
    // reverse, so the service is gone before the fakes are.
    CallSignalingService service{clock, serverTime, signedIn, crypto, notice, devices, sender};
    QStringList received;
    QStringList logLines;
    SecureBytes lastSeed;
    bool lastVideo = false;
    // Starts at a value no test expects: a missing key_version must arrive as 0, which would
    // otherwise look the same as no event at all.
    int64_t lastKeyVersion = -1;
    int64_t lastFromDevice = -1;

private:
    Subscription subscription_;
    log::Sink previousSink_;
    int previousWindow_ = 0;
};

// One change to a valid frame and its expected result. The change gets the server's time so that
// it can set ages relative to it; opened says whether the crypto may be reached at all.
struct SignalingTestIntakeCase {
    const char* name;
    const char* type;
    std::function<void(Json&, int64_t serverNowMs)> change;
    bool published;
    bool opened;
};

// Dropped frames must be dropped before any opening, so published and opened agree in every row.
// An invite exactly 45,000 ms old passes and one of 45,001 ms does not, while a key ten minutes
// old still does. An invite without sent_at has no age to judge and is accepted.
TEST_F(CallSignalingServiceTest, IntakeOfInvitesAndKeys) {
    const std::vector<SignalingTestIntakeCase> cases{
        {"invite", "call_invite", [](Json&, int64_t) {}, true, true},
        {"key", "call_key", [](Json&, int64_t) {}, true, true},
        {"no from_user", "call_invite", [](Json& p, int64_t) { p.erase("from_user"); }, false, false},
        {"no conversation_id", "call_key", [](Json& p, int64_t) { p.erase("conversation_id"); }, false, false},
        {"no ciphertext", "call_invite", [](Json& p, int64_t) { p.erase("ciphertext"); }, false, false},
        {"no from_device", "call_key", [](Json& p, int64_t) { p.erase("from_device"); }, false, false},
        {"no msg_type", "call_invite", [](Json& p, int64_t) { p.erase("msg_type"); }, false, false},
        {"text from_device", "call_invite", [](Json& p, int64_t) { p["from_device"] = "7"; }, false, false},
        {"own invite", "call_invite", [](Json& p, int64_t) { p["from_user"] = "me"; }, false, false},
        {"own key", "call_key", [](Json& p, int64_t) { p["from_user"] = "me"; }, false, false},
        {"invite 45.000 s old", "call_invite", [](Json& p, int64_t now) { p["sent_at"] = now - 45'000; }, true, true},
        {"invite 45.001 s old", "call_invite", [](Json& p, int64_t now) { p["sent_at"] = now - 45'001; }, false, false},
        {"invite without sent_at", "call_invite", [](Json& p, int64_t) { p.erase("sent_at"); }, true, true},
        {"key 10 min old", "call_key", [](Json& p, int64_t now) { p["sent_at"] = now - 600'000; }, true, true},
        // The device clock is ten minutes ahead of the service's: an invite
        // sent a second ago by the service's clock is fresh.
        {"fresh by the service's clock", "call_invite", [](Json& p, int64_t now) { p["sent_at"] = now - 1'000; }, true,
         true},
    };
    for (const SignalingTestIntakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each case, because the frames share the call id k1 and one service
        // would drop later ones as repeats. Nobody listens, so a published event stays pending and
        // can be counted.
        CallSignalingService fresh{clock, serverTime, signedIn, crypto, notice, devices, sender};
        crypto.opened.clear();
        Json payload = frame();
        c.change(payload, serverTime.nowMs);
        runTask(fresh.handleInbound(payload, c.type));
        EXPECT_EQ(fresh.pendingCount(), c.published ? 1u : 0u);
        EXPECT_EQ(crypto.opened.size(), c.opened ? 1u : 0u);
    }
    EXPECT_TRUE(notice.shown.isEmpty());
}

TEST_F(CallSignalingServiceTest, OpensWithTheFrameFactsAndPublishesTheSeed) {
    listen();
    handle(frame(), "call_key");
    drain();
    ASSERT_EQ(crypto.opened.size(), 1u);
    EXPECT_EQ(crypto.opened[0].door, CallSeedDoor::callKey);
    EXPECT_EQ(crypto.opened[0].messageId, QStringLiteral("m1"));
    EXPECT_EQ(crypto.opened[0].msgType, 3);
    EXPECT_EQ(crypto.opened[0].fromDevice, 7);
    EXPECT_EQ(crypto.opened[0].fromUser, "bob");
    EXPECT_EQ(received, QStringList{"k1:key"});
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(lastSeed.data()), static_cast<qsizetype>(lastSeed.size())),
              kSignalingTestSeed);
    EXPECT_TRUE(lastVideo);
    EXPECT_EQ(lastKeyVersion, 2);
    EXPECT_EQ(lastFromDevice, 7);

    Json plain = frame("k2");
    // A text "true" is not the boolean true: the event must say no video, and the frame must still
    // be accepted.
    plain["video"] = "true";
    plain.erase("key_version");
    handle(plain, "call_invite");
    drain();
    EXPECT_FALSE(lastVideo);
    EXPECT_EQ(lastKeyVersion, 0);
}

// A repeat is the same type with the same call id: of the first three frames the second invite is
// dropped, but the key is opened, which makes two.
TEST_F(CallSignalingServiceTest, RepeatsAreOpenedOnceWithinTheWindowOfTheDeviceClock) {
    listen();
    handle(frame(), "call_invite");
    handle(frame(), "call_invite");
    handle(frame(), "call_key");
    EXPECT_EQ(crypto.opened.size(), 2u);

    // The window is the device's own: the service's clock moving on changes nothing.
    serverTime.nowMs += 120'000;
    // At exactly 45,000 ms the invite is still a repeat; one millisecond later it is opened again.
    // The repeat dropped in between therefore does not restart the window.
    clock.advance(45'000);
    handle(frame(), "call_invite");
    EXPECT_EQ(crypto.opened.size(), 2u);
    clock.advance(1);
    handle(frame(), "call_invite");
    EXPECT_EQ(crypto.opened.size(), 3u);

    // Without a call id nothing is a repeat.
    handle(frame(""), "call_invite");
    handle(frame(""), "call_invite");
    EXPECT_EQ(crypto.opened.size(), 5u);
    drain();
    EXPECT_EQ(received, (QStringList{"k1:invite", "k1:key", "k1:invite", ":invite", ":invite"}));
}

TEST_F(CallSignalingServiceTest, TwoCopiesOpenedAtOnceArePublishedOnce) {
    listen();
    crypto.gate.emplace();
    // A QCoro task starts running at once, so this copy is already waiting at the gate when the
    // second one is handed in.
    QCoro::Task<void> first = service.handleInbound(frame(), "call_invite");
    QCoro::Task<void> second = service.handleInbound(frame(), "call_invite");
    drain();
    // Both copies got past the first repeat check because neither had finished. Publishing one
    // event thus needs another check after the opening.
    EXPECT_EQ(crypto.opened.size(), 2u);
    crypto.gate->complete();
    runTask(std::move(first));
    runTask(std::move(second));
    drain();
    EXPECT_EQ(received, QStringList{"k1:invite"});
    EXPECT_EQ(service.repeatCount(), 1u);
}

TEST_F(CallSignalingServiceTest, TheSixtyFifthInviteEvictsTheOldest) {
    // Runs from k0 to k64, which is 65 invites against a limit of 64, so exactly k0 has to go.
    for (int i = 0; i <= 64; ++i) handle(frame(QString("k%1").arg(i)), "call_invite");
    EXPECT_EQ(service.repeatCount(), 64u);
    crypto.opened.clear();
    // k1 must be tried before k0. A dropped repeat adds nothing to the memory, whereas opening k0
    // again stores it and pushes out the oldest entry, which is k1.
    handle(frame("k1"), "call_invite");
    EXPECT_TRUE(crypto.opened.empty());
    handle(frame("k0"), "call_invite");
    EXPECT_EQ(crypto.opened.size(), 1u);
}

// Of k0 to k19 the first four are discarded and k4 to k19 wait. The first listener takes them all,
// leaving nothing pending for a later one.
TEST_F(CallSignalingServiceTest, TheFirstListenerGetsTheNewestSixteenOldestFirst) {
    for (int i = 0; i < 20; ++i) handle(frame(QString("k%1").arg(i)), "call_invite");
    EXPECT_EQ(service.pendingCount(), 16u);
    listen();
    drain();
    QStringList expected;
    for (int i = 4; i < 20; ++i) expected.push_back(QString("k%1:invite").arg(i));
    EXPECT_EQ(received, expected);
    EXPECT_EQ(service.pendingCount(), 0u);
}

struct SignalingTestFailureCase {
    const char* name;
    const char* type;
    SignalingTestOpen open;
    bool badBase64;
    const char* logged;  // a part of the one log line, or null for none
    bool notice;
};

// A notice is shown just for an invite that could not be opened for an ordinary reason. Failed
// keys show none, a key pin refusal is silent in both log and notice, and a seed opened before
// counts as a repeat.
TEST_F(CallSignalingServiceTest, FailuresToOpen) {
    const std::vector<SignalingTestFailureCase> cases{
        {"invite opened before", "call_invite", SignalingTestOpen::alreadyOpened, false,
         " was opened on this device before; dropped as a repeat", false},
        {"invite refused by a key pin", "call_invite", SignalingTestOpen::keyPin, false, nullptr, false},
        {"key refused by a key pin", "call_key", SignalingTestOpen::keyPin, false, nullptr, false},
        {"refused invite", "call_invite", SignalingTestOpen::refused, false,
         " could not be decrypted: StrictCheckRefused(no-session)", true},
        {"refused key", "call_key", SignalingTestOpen::refused, false, " could not be decrypted: ", false},
        {"invite not in Base64", "call_invite", SignalingTestOpen::seed, true, " could not be decrypted: ", true},
    };
    listen();
    for (const SignalingTestFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        logLines.clear();
        notice.shown.clear();
        crypto.open = c.open;
        // Each case has its own call id, so no frame can be dropped as a repeat of the one before.
        Json payload = frame(QString("k-%1").arg(c.name));
        // The crypto fake would return a seed in this case, so the failure has to come from
        // decoding the text.
        if (c.badBase64) payload["ciphertext"] = "not base64!";
        handle(payload, c.type);
        if (c.logged) {
            ASSERT_EQ(logLines.size(), 1);
            EXPECT_TRUE(logLines[0].contains(c.logged)) << logLines[0].toStdString();
            // An already opened seed is expected and must not be logged as a warning; the other
            // logged failures must be.
            EXPECT_EQ(logLines[0].contains("WARNING call "), c.open != SignalingTestOpen::alreadyOpened);
        } else {
            EXPECT_TRUE(logLines.isEmpty());
        }
        EXPECT_EQ(notice.shown, c.notice ? QStringList{QString("k-%1@c1").arg(c.name)} : QStringList{});
    }
    drain();
    EXPECT_TRUE(received.isEmpty());
}

// Controls skip the checks made for invites and keys: no age limit, no dropping of own frames and
// no repeat check. They need just a sender and a conversation, and the crypto is not touched.
TEST_F(CallSignalingServiceTest, ControlsArePublishedAsTheyCome) {
    std::vector<CallControlEvent> controls;
    Subscription sub = service.controls().listen([&](const CallControlEvent& e) { controls.push_back(e); });
    const std::vector<std::pair<const char*, CallControlType>> types{{"call_accept", CallControlType::accept},
                                                                     {"call_decline", CallControlType::decline},
                                                                     {"call_busy", CallControlType::busy},
                                                                     {"call_cancel", CallControlType::cancel},
                                                                     {"call_hangup", CallControlType::hangup}};
    std::vector<CallControlEvent> expected;
    for (const auto& [wire, type] : types) {
        handle(Json{{"from_user", "bob"}, {"conversation_id", "c1"}, {"call_id", "k1"}, {"to_user", "me"}}, wire);
        expected.push_back(CallControlEvent{type, "c1", "k1", "bob"});
        // Checks the mapping in the other direction too, so the text that is sent equals the text
        // that is understood.
        EXPECT_EQ(callControlWireType(type), wire);
    }
    // The own user's hangup (another device of ours), an old one, one without a call id.
    handle(Json{{"from_user", "me"}, {"conversation_id", "c1"}, {"call_id", "k1"}, {"sent_at", 0}}, "call_hangup");
    // Neither the own user id nor a sent_at of 0 stops it, so a hangup made on another own device
    // arrives here.
    expected.push_back(CallControlEvent{CallControlType::hangup, "c1", "k1", "me"});
    handle(Json{{"from_user", "bob"}, {"conversation_id", "c2"}}, "call_cancel");
    expected.push_back(CallControlEvent{CallControlType::cancel, "c2", "", "bob"});
    // Dropped: no sender, no conversation.
    handle(Json{{"conversation_id", "c1"}, {"call_id", "k1"}}, "call_accept");
    handle(Json{{"from_user", "bob"}, {"call_id", "k1"}}, "call_accept");
    drain();
    EXPECT_EQ(controls, expected);
    EXPECT_TRUE(crypto.opened.empty());
}

// A refusal needs both the code try_again and a call id that is non-empty text. Of the five errors
// only the first has both; the numeric call id must be ignored without an exception.
TEST_F(CallSignalingServiceTest, TryAgainForACallIsARefusal) {
    QStringList refused;
    Subscription sub = service.refusals().listen([&](const QString& id) { refused.push_back(id); });
    service.handleRelayError(Json{{"code", "try_again"}, {"call_id", "k1"}});
    service.handleRelayError(Json{{"code", "try_again"}, {"call_id", ""}});
    service.handleRelayError(Json{{"code", "try_again"}, {"client_msg_id", "x"}});
    service.handleRelayError(Json{{"code", "rate_limited"}, {"call_id", "k2"}});
    service.handleRelayError(Json{{"code", "try_again"}, {"call_id", 5}});
    drain();
    EXPECT_EQ(refused, QStringList{"k1"});
}

// Makes a new SecureBytes on every call, so each send can be given one of its own. The length 32
// must match kSignalingTestSeed.
SecureBytes signalingTestSeedBytes() {
    return SecureBytes(std::span(reinterpret_cast<const uint8_t*>(kSignalingTestSeed.constData()), 32));
}

// Having no devices is reported by returning false, not by an exception, and before anything is
// sealed.
TEST_F(CallSignalingServiceTest, AnInviteToAPeerWithoutDevicesIsNotSent) {
    EXPECT_FALSE(runTask(service.sendInvite("k1", "c1", "bob", signalingTestSeedBytes(), true)));
    EXPECT_EQ(devices.asked, QStringList{"bob"});
    EXPECT_TRUE(crypto.sealed.isEmpty());
    EXPECT_TRUE(sender.frames.empty());
}

TEST_F(CallSignalingServiceTest, AnInviteCarriesOneSealedSeedPerPeerDevice) {
    devices.ids = {4, 2};
    for (const bool video : {true, false}) {
        sender.frames.clear();
        EXPECT_TRUE(runTask(service.sendInvite("k1", "c1", "bob", signalingTestSeedBytes(), video)));
        ASSERT_EQ(sender.frames.size(), 1u);
        const SignalingTestFrame& sent = sender.frames[0];
        EXPECT_EQ(sent.type, "call_invite");
        EXPECT_EQ(sent.callId, "k1");
        EXPECT_EQ(sent.conversationId, "c1");
        EXPECT_EQ(sent.video, video);
        const QByteArray seed = kSignalingTestSeed;
        // The order of the device list is kept, 4 before 2. Device 4 gets the seed plus 0x04 with
        // type 5, device 2 the seed plus 0x02 with type 3.
        EXPECT_EQ(sent.recipients,
                  (std::vector<CallSeedRecipient>{{"bob", 4, QString::fromLatin1((seed + '\x04').toBase64()), 5},
                                                  {"bob", 2, QString::fromLatin1((seed + '\x02').toBase64()), 3}}));
    }
    // Not cleared between the two rounds, hence both devices twice: the seed is sealed anew for
    // each invite.
    EXPECT_EQ(crypto.sealed, (QStringList{"bob/4", "bob/2", "bob/4", "bob/2"}));
}

TEST_F(CallSignalingServiceTest, OutboundFailuresReachTheCaller) {
    devices.ids = {4};
    sender.connected = false;
    EXPECT_THROW(runTask(service.sendInvite("k1", "c1", "bob", signalingTestSeedBytes(), false)), std::runtime_error);
    EXPECT_THROW(runTask(service.sendOwnKey("k1", "c1", 4, "bob", signalingTestSeedBytes())), std::runtime_error);
    EXPECT_THROW(service.sendCallControl("k1", "c1", "bob", CallControlType::hangup), std::runtime_error);
    sender.connected = true;
    // The sender is connected again, so this exception can come only from sealing. The empty frame
    // list then shows that no partial invite went out.
    crypto.sealFails = true;
    EXPECT_THROW(runTask(service.sendInvite("k1", "c1", "bob", signalingTestSeedBytes(), false)), std::runtime_error);
    EXPECT_TRUE(sender.frames.empty());
}

// The device is named by the caller, so the device list is not asked. Type 10 is device id 9 plus
// one, from the crypto fake.
TEST_F(CallSignalingServiceTest, TheOwnKeyGoesToTheOneDevice) {
    runTask(service.sendOwnKey("k1", "c1", 9, "bob", signalingTestSeedBytes()));
    ASSERT_EQ(sender.frames.size(), 1u);
    EXPECT_EQ(sender.frames[0].type, "call_key");
    EXPECT_FALSE(sender.frames[0].video);
    ASSERT_EQ(sender.frames[0].recipients.size(), 1u);
    EXPECT_EQ(sender.frames[0].recipients[0].deviceId, 9);
    EXPECT_EQ(sender.frames[0].recipients[0].msgType, 10);
    EXPECT_EQ(crypto.sealed, QStringList{"bob/9"});
    EXPECT_TRUE(devices.asked.isEmpty());
}

TEST_F(CallSignalingServiceTest, ControlsAreSentWithTheirWireType) {
    // An empty call id is passed on as it is, not refused.
    service.sendCallControl("", "c1", "bob", CallControlType::busy);
    service.sendCallControl("k1", "c1", "bob", CallControlType::accept);
    ASSERT_EQ(sender.frames.size(), 2u);
    EXPECT_EQ(sender.frames[0].type, "call_busy");
    EXPECT_EQ(sender.frames[0].callId, "");
    EXPECT_EQ(sender.frames[0].toUser, "bob");
    EXPECT_EQ(sender.frames[1].type, "call_accept");
    EXPECT_EQ(sender.frames[1].callId, "k1");
}

}  // namespace
}  // namespace kavru::calls
