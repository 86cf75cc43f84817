/*
 * Drives CallBloc through the life of a call, from ringing to the end, against fakes for the
 * signal channel, the rooms, the share runners, the stored audio rows and the signed-in device. A
 * test pushes an event into a fake's stream or adds one to the bloc, and drain() lets the loop
 * work it off before the test looks at the state. The fakes log what they were asked as short
 * strings, while completers in the invite, the lease and the share script let a test decide when
 * an asynchronous step finishes. Ring and connect limits pass by advancing a test clock by hand. A
 * separate test at the end checks the texts shown for call failures.
 */
#include "features/calls/call_bloc.h"

#include "base/async/completer.h"
#include "base/random/random_source.h"
#include "core/settings/token_storage.h"
#include "core/network/api_exception.h"
#include "features/calls/call_bloc_bindings.h"
#include "features/calls/call_failure_text.h"
#include "features/calls/call_screen_ports.h"
#include "features/calls/share_box.h"
#include "l10n/app_localizations.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

namespace kavru::calls {
namespace {

// "call_accept:<call id>:<to user>" and the like, in sending order.
class CallBlocTestSignals final : public CallSignals {
public:
    // The frame is logged before the gate, so a test sees the invite even while it is held.
    // Failure and the answer are read after the gate opens, which lets an invite fail when the
    // call it belonged to has already been cancelled.
    QCoro::Task<bool> sendInvite(QString callId, QString, QString peerUserId, SecureBytes, bool) override {
        frames.push_back(QStringLiteral("call_invite:%1:%2").arg(callId, peerUserId));
        if (inviteGate) co_await inviteGate->future();
        if (inviteFails) throw std::runtime_error("the invite could not be sealed");
        co_return peerHasDevices;
    }
    QCoro::Task<void> sendOwnKey(QString callId, QString, int64_t peerDeviceId, QString peerUserId,
                                 SecureBytes) override {
        frames.push_back(QStringLiteral("call_key:%1:%2/%3").arg(callId, peerUserId).arg(peerDeviceId));
        co_return;
    }
    void sendCallControl(const QString& callId, const QString&, const QString& toUser, CallControlType type) override {
        // Throwing before the push keeps frames a record of what really went out: an offline
        // control leaves no entry.
        if (!connected) throw std::runtime_error("WebSocket not connected");
        frames.push_back(QStringLiteral("%1:%2:%3").arg(callControlWireType(type), callId, toUser));
    }
    Subscription listenCallSignals(Stream<CallSignalEvent>::Listener listener) override {
        return signalEvents.listen(std::move(listener));
    }
    Stream<CallControlEvent>& controls() override { return controlEvents; }
    Stream<QString>& refusals() override { return refusalEvents; }

    bool connected = true;
    bool peerHasDevices = true;
    bool inviteFails = false;
    // Empty means sendInvite runs straight through. A test that wants to hold the invite has to
    // emplace the gate before it places the call.
    std::optional<Completer<void>> inviteGate;
    QStringList frames;
    Stream<CallSignalEvent> signalEvents;
    Stream<CallControlEvent> controlEvents;
    Stream<QString> refusalEvents;
};

// The call's room as per-user volumes see it: "<user> <volume>" for every
// write; every device of the user with audio takes it.
class CallBlocTestView final : public RoomVolumeView {
public:
    const RoomPresence& presence() const override { return now; }
    Stream<RoomPresence>& presenceChanges() override { return changes; }
    QCoro::Task<std::set<QString>> setParticipantVolume(QString userId, double volume) override {
        writes.push_back(QStringLiteral("%1 %2").arg(userId).arg(volume));
        // Returns the identities that took the volume, so a user without an audio device gives an
        // empty set although the write is still logged.
        std::set<QString> took;
        for (const RoomParticipant& p : now.participants)
            if (p.userId() == userId && p.hasAudio) took.insert(p.identity);
        co_return took;
    }
    void show(RoomPresence presence) {
        // The new presence is stored before listeners are told, so a listener that reads
        // presence() instead of its argument gets the same value.
        now = std::move(presence);
        changes.add(now);
    }

    RoomPresence now;
    Stream<RoomPresence> changes;
    QStringList writes;
};

// A lease whose progress the test controls: completing upDone brings the room up, and completing
// endDone ends it from the room's side. release() ends it from the bloc's side and leaves a flag
// for the test to check.
class CallBlocTestLease final : public CallLease {
public:
    QCoro::Task<void> up() override { return upDone.future(); }
    QCoro::Task<LeaseEnd> ended() override { return endDone.future(); }
    Stream<bool>& reconnecting() override { return reconnectingFlags; }
    Stream<std::monostate>& localShareEnded() override { return shareEnds; }
    bool isMuted() const override { return muted; }
    QCoro::Task<bool> setMuted(bool next) override {
        // Mute changes only until the lease has ended; after that the old value stays and the
        // answer is false whatever was asked.
        if (!endDone.isCompleted()) muted = next;
        co_return muted && !endDone.isCompleted();
    }
    void setRemoteKey(const QString& userId, int64_t deviceId, const SecureBytes&, int64_t keyVersion) override {
        // Logged as user/device@version. The key from the invite() helper, sent by bob's device 7
        // with version 3, reads "bob/7@3".
        remoteKeys.push_back(QStringLiteral("%1/%2@%3").arg(userId).arg(deviceId).arg(keyVersion));
    }
    QCoro::Task<void> release() override {
        released = true;
        // Completing the end here wakes whoever awaits ended(), just as an end from the room
        // would, but with the kind `released`.
        endDone.complete(LeaseEnd{LeaseEndKind::released});
        co_return;
    }
    RoomVolumeView& volumeView() override { return view; }

    QString callId;
    Completer<void> upDone;
    Completer<LeaseEnd> endDone;
    Stream<bool> reconnectingFlags;
    Stream<std::monostate> shareEnds;
    CallBlocTestView view;
    bool muted = false;
    bool released = false;
    QStringList remoteKeys;
};

// Hands out a fresh lease per join and keeps a shared pointer to it. A reference a test holds
// therefore stays valid after the bloc lets the lease go, and also while the vector grows, because
// the vector moves pointers and not leases.
class CallBlocTestRooms final : public CallRooms {
public:
    std::shared_ptr<CallLease> joinCall(const QString& callId, const QString&, const SecureBytes&) override {
        auto lease = std::make_shared<CallBlocTestLease>();
        lease->callId = callId;
        leases.push_back(lease);
        return lease;
    }
    // One stream serves all calls and the first argument is ignored. The tests send 1 for a peer
    // in the room and 0 for a peer gone from it.
    Subscription watchPresence(const QString&, std::function<void(int)> listener) override {
        return presence.listen(std::move(listener));
    }
    QCoro::Task<void> startCamera(QString callId) override {
        // Logged before the failure check, so a start that throws still shows up in cameras.
        cameras.push_back(QStringLiteral("start:") + callId);
        if (cameraFails) throw std::runtime_error("no camera");
        co_return;
    }
    QCoro::Task<void> stopCamera(QString callId) override {
        cameras.push_back(QStringLiteral("stop:") + callId);
        co_return;
    }

    std::vector<std::shared_ptr<CallBlocTestLease>> leases;
    Stream<int> presence;
    QStringList cameras;
    bool cameraFails = false;
};

// What the share runners were asked, and the answers: each operation waits
// for the test while `hold` is set.
struct CallBlocShareScript {
    QStringList log;
    bool hold = false;
    bool refuseBox = false;
    std::vector<std::shared_ptr<Completer<void>>> held;
    std::vector<CaptureSource> sources = {{QStringLiteral("s1"), QStringLiteral("One"), 1920, 1080, true},
                                          {QStringLiteral("s2"), QStringLiteral("Two"), 1280, 720}};
    Stream<voice::SharePictures> pictures;

    // `hold` is read once, on entry. Clearing it later does not free an operation that already
    // waits; that takes release().
    QCoro::Task<> gate() {
        if (!hold) co_return;
        // The waiting coroutine keeps its own shared pointer, so the completer outlives its
        // removal from `held` until the coroutine has resumed.
        auto waiting = std::make_shared<Completer<void>>();
        held.push_back(waiting);
        co_await waiting->future();
    }
    void release() {
        // The list is emptied before anything is completed. An operation that resumes at once and
        // reaches the gate again joins a new list and does not change the one being walked.
        for (auto& waiting : std::exchange(held, {})) waiting->complete();
    }
    std::optional<CaptureSource> source(const QString& id) const {
        for (const CaptureSource& s : sources)
            if (s.id == id) return s;
        return std::nullopt;
    }
};

// Takes a share state by value and returns the changed copy, so nothing is visible in the bloc
// until the bloc adopts the result. Each operation is logged on entry, before the gate, with the
// call id in front, as in "call-1 start s1".
class CallBlocTestShareRunner final : public voice::ShareRunner {
public:
    CallBlocTestShareRunner(CallBlocShareScript& script, QString room) : script_(script), room_(std::move(room)) {}
    QCoro::Task<LocalShareState> askForBox(LocalShareState share) override {
        note(QStringLiteral("box"));
        co_await script_.gate();
        // An earlier refusal is cleared first, so a second request that is granted comes back
        // clean of it. While a share runs the box is not refused even with refuseBox set.
        share.refusal.reset();
        if (script_.refuseBox && !share.running) share.refusal = ShareRefusal::screenRecordingMissing;
        co_return share;
    }
    QCoro::Task<LocalShareState> enumerateMonitors(LocalShareState share) override {
        note(QStringLiteral("list"));
        co_await script_.gate();
        share.monitors = script_.sources;
        share.refusal.reset();
        co_return share;
    }
    Subscription followPictures(const LocalShareState&,
                                std::function<void(const voice::SharePictures&)> listener) override {
        note(QStringLiteral("pictures"));
        return script_.pictures.listen(std::move(listener));
    }
    QCoro::Task<LocalShareState> start(LocalShareState share, QString sourceId, ShareQuality quality,
                                       bool sound) override {
        note(QStringLiteral("start ") + sourceId);
        co_await script_.gate();
        // The pending flag is cleared on success and on failure alike. The runner does not set it;
        // the bloc has to do so before it calls here.
        share.isPending = false;
        if (const auto found = script_.source(sourceId)) {
            share.running = RunningShare{*found, quality, sound};
        } else {
            // An id missing from the script's sources, such as "gone", takes this branch and
            // leaves `running` as it was.
            share.refusal = ShareRefusal::startFailed;
        }
        co_return share;
    }
    QCoro::Task<LocalShareState> switchMonitor(LocalShareState share, QString sourceId) override {
        note(QStringLiteral("switch ") + sourceId);
        co_await script_.gate();
        share.isPending = false;
        // Both parts are needed: the id must be known and a share must run. On failure the running
        // share keeps its old source and only the refusal is added.
        if (const auto found = script_.source(sourceId); found && share.running) {
            share.running->source = *found;
        } else {
            share.refusal = ShareRefusal::switchFailed;
        }
        co_return share;
    }
    QCoro::Task<LocalShareState> changeQuality(LocalShareState share, ShareQuality quality) override {
        note(QStringLiteral("quality ") + shareQualityName(quality));
        co_await script_.gate();
        share.isPending = false;
        if (share.running) share.running->quality = quality;
        co_return share;
    }
    QCoro::Task<LocalShareState> setSound(LocalShareState share, bool on) override {
        note(on ? QStringLiteral("sound on") : QStringLiteral("sound off"));
        co_await script_.gate();
        // Touches nothing but the sound flag of a running share. Unlike start, switchMonitor,
        // changeQuality and stop, it leaves isPending alone.
        if (share.running) share.running->sound = on;
        co_return share;
    }
    QCoro::Task<LocalShareState> stop(LocalShareState share) override {
        note(QStringLiteral("stop"));
        co_await script_.gate();
        share.running.reset();
        share.isPending = false;
        share.refusal.reset();
        co_return share;
    }

private:
    void note(const QString& what) { script_.log.push_back(room_ + QLatin1Char(' ') + what); }

    // Held by reference and owned by CallBlocTestShareRunners, so all runners write into one log
    // and that object must outlive them.
    CallBlocShareScript& script_;
    QString room_;
};

class CallBlocTestShareRunners final : public CallShareRunners {
public:
    std::unique_ptr<voice::ShareRunner> runnerFor(CallLease& lease) override {
        // The cast holds because CallBlocTestRooms.joinCall creates nothing but CallBlocTestLease.
        // Taking the id from the lease makes the log show which call an operation ran for.
        return std::make_unique<CallBlocTestShareRunner>(script, static_cast<CallBlocTestLease&>(lease).callId);
    }
    CallBlocShareScript script;
};

// Starts with no stored preferences and drops what is written, so a volume or mute seen in a test
// was set by that same test.
class CallBlocTestAudioRows final : public UserAudioPrefRows {
public:
    QCoro::Task<std::vector<Row>> allUserAudioPrefs() override { co_return std::vector<Row>{}; }
    QCoro::Task<> upsertUserAudioPref(Row) override { co_return; }
};

// The own side of the calls is "alice" on device 1. A test may change the user, but does so before
// it builds the bloc with make().
class CallBlocTestSignedIn final : public SignedInDevice {
public:
    QCoro::Task<std::optional<QString>> getUserId() override { co_return std::optional<QString>(userId); }
    QCoro::Task<std::optional<int64_t>> getDeviceId() override { co_return std::optional<int64_t>(deviceId); }
    std::optional<QString> userId = QStringLiteral("alice");
    std::optional<int64_t> deviceId = 1;
};

// Thirty-two equal bytes. The own seed is filled with 'o' and the peer's with 'p', so the two
// differ; the length in the span must match the array above it.
SecureBytes callBlocTestSeed(char fill) {
    const QByteArray bytes(32, fill);
    return SecureBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()), 32));
}

// The helpers below drain after they act, so their effect is in now() when they return. A bare
// bloc->add() in a test needs its own drain(), or a helper after it, before the state is read.
class CallBlocTest : public test::LoopTest {
protected:
    // Builds the bloc and records its states from then on. The drain lets start-up work finish
    // before the first event of the test. A test that calls this a second time must cancel `seen`
    // and reset the bloc first; `states` keeps its earlier entries.
    void make() {
        bloc = std::make_unique<CallBloc>(callSignals, rooms, shares, CallPlayback{outputVolume, audioPrefs}, signedIn,
                                          clock, random, true, [] { return callBlocTestSeed('o'); });
        seen = bloc->stream().listen([this](const CallBlocState& s) { states.push_back(s); });
        drain();
    }
    void SetUp() override { make(); }

    const CallBlocState& now() const { return bloc->state(); }
    CallState callState() const { return now().session.state; }
    // Empty when the session has no call, so a test that needs the id reads it after the call was
    // placed or has rung in.
    QString callId() const { return now().session.callId.value_or(QString()); }

    // Rings bob in conversation c1. With `video` set the camera is already on while the call rings
    // out, which the glare and teardown tests build on.
    void place(bool video = false) {
        bloc->add(CallPlaceCall{QStringLiteral("c1"), QStringLiteral("bob"), QStringLiteral("Bob"), video});
        drain();
    }
    // Also delivers key events: pass CallSignalEventType::key. The defaults describe a valid event
    // from bob, so a test changes just the field whose check it wants to see.
    void invite(const QString& id, const QString& from = QStringLiteral("bob"),
                CallSignalEventType type = CallSignalEventType::invite, const QString& conversation = "c1") {
        CallSignalEvent event;
        event.type = type;
        event.fromUser = from;
        // Device 7 and version 3 come back in the expected strings: the own key goes to "bob/7"
        // and the lease gets "bob/7@3".
        event.fromDevice = 7;
        event.conversationId = conversation;
        event.callId = id;
        event.seed = callBlocTestSeed('p');
        event.keyVersion = 3;
        callSignals.signalEvents.add(std::move(event));
        drain();
    }
    void control(CallControlType type, const QString& id, const QString& from = QStringLiteral("bob"),
                 const QString& conversation = QStringLiteral("c1")) {
        callSignals.controlEvents.add(CallControlEvent{type, conversation, id, from});
        drain();
    }
    // Rings in and answers: connecting, the lease taken.
    CallBlocTestLease& connectIncoming() {
        invite(QStringLiteral("call-1"));
        bloc->add(CallAcceptIncoming{});
        drain();
        // Valid only if accepting got as far as joinCall, since back() on an empty vector is
        // undefined. The newest lease belongs to the call just accepted.
        return *rooms.leases.back();
    }
    void up(CallBlocTestLease& lease) {
        lease.upDone.complete();
        drain();
    }

    // The call taken in and its room up: active, with the lease's runner.
    CallBlocTestLease& activeCall() {
        CallBlocTestLease& lease = connectIncoming();
        up(lease);
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this
        // function has to return a reference.
        EXPECT_EQ(callState(), CallState::active);
        return lease;
    }

    CallBlocTestSignals callSignals;
    CallBlocTestRooms rooms;
    CallBlocTestShareRunners shares;
    Observable<double> outputVolume{1.0};
    CallBlocTestAudioRows audioRows;
    LocalAudioPrefs audioPrefs{audioRows};
    CallBlocTestSignedIn signedIn;
    // The fixed seed makes the values the bloc draws repeatable from run to run.
    SeededRandom random{7};
    // Members are destroyed in reverse order, so the bloc goes before the fakes, the observable
    // and the preferences it was built with. Moving it above them would turn that round.
    std::unique_ptr<CallBloc> bloc;
    std::vector<CallBlocState> states;
    Subscription seen;
};

TEST_F(CallBlocTest, ARemoteControlCountsOnlyForThisCallFromThePeerOrAnotherOwnDevice) {
    struct Case {
        const char* name;
        CallControlType type;
        QString conversation;
        QString callId;
        QString from;
        CallState expected;
    };
    // Each row that leaves the phone ringing differs in one field from a row that ends the call,
    // so it shows that this one field is checked. An empty call id counts as a mismatch and not as
    // a wildcard, and "alice" is the signed-in user, hence another own device.
    const std::vector<Case> cases = {
        {"the caller hangs up", CallControlType::hangup, "c1", "call-1", "bob", CallState::ended},
        {"another conversation", CallControlType::hangup, "c2", "call-1", "bob", CallState::incomingRinging},
        {"no call id", CallControlType::hangup, "c1", "", "bob", CallState::incomingRinging},
        {"another call", CallControlType::hangup, "c1", "call-2", "bob", CallState::incomingRinging},
        {"a stranger", CallControlType::hangup, "c1", "call-1", "mallory", CallState::incomingRinging},
        {"answered on another own device", CallControlType::accept, "c1", "call-1", "alice", CallState::ended},
        {"a stranger's accept", CallControlType::accept, "c1", "call-1", "mallory", CallState::incomingRinging},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Several rows leave call-1 ringing. Without the reset the next row would start with that
        // call still there instead of ringing in anew.
        bloc->add(CallReset{});
        invite(QStringLiteral("call-1"));
        ASSERT_EQ(callState(), CallState::incomingRinging);
        control(c.type, c.callId, c.from, c.conversation);
        EXPECT_EQ(callState(), c.expected);
    }
}

TEST_F(CallBlocTest, WhileRingingOutOnlyThePeerAnswers) {
    place();
    const QString id = callId();
    // The same control that ends an incoming ring is ignored here: an accept from the own user
    // cannot answer a call this device is placing.
    control(CallControlType::accept, id, QStringLiteral("alice"));
    EXPECT_EQ(callState(), CallState::outgoingRinging);
    control(CallControlType::accept, QString(), QStringLiteral("bob"));
    EXPECT_EQ(callState(), CallState::outgoingRinging);
    control(CallControlType::accept, id, QStringLiteral("bob"));
    EXPECT_EQ(callState(), CallState::connecting);
}

TEST_F(CallBlocTest, APeerKeyCountsOnlyFromThePeerForTheCurrentCall) {
    struct Case {
        const char* name;
        QString from;
        bool sameCall;
        bool ownKeySent;
    };
    // Only the row where both the sender and the call match leads to an own key going out and a
    // peer key reaching the lease.
    const std::vector<Case> cases = {
        {"the peer, this call", "bob", true, true},
        {"a stranger, this call", "mallory", true, false},
        {"the peer, another call", "bob", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bloc->add(CallReset{});
        callSignals.frames.clear();
        place();
        const QString id = callId();
        // The key comes while the call still rings out, when no lease has been taken. The bloc
        // therefore has to keep a matching key until the accept brings the lease, and the expected
        // "bob/7@3" proves it did.
        invite(c.sameCall ? id : QStringLiteral("other"), c.from, CallSignalEventType::key);
        control(CallControlType::accept, id);
        ASSERT_EQ(callState(), CallState::connecting);
        const QStringList ownKeys =
            c.ownKeySent ? QStringList{QStringLiteral("call_key:%1:bob/7").arg(id)} : QStringList{};
        EXPECT_EQ(callSignals.frames.filter(QStringLiteral("call_key:")), ownKeys);
        EXPECT_EQ(rooms.leases.back()->remoteKeys,
                  c.ownKeySent ? QStringList{QStringLiteral("bob/7@3")} : QStringList{});
        bloc->add(CallHangup{});
        drain();
    }
}

TEST_F(CallBlocTest, AnAnswerThatDidNotGoOutShowsOnlyTheEnd) {
    invite(QStringLiteral("call-1"));
    // Drops the ringing states, so the loop below judges only what was emitted after the answer
    // was tried.
    states.clear();
    // From here sendCallControl throws. The accept has to be sent before the bloc shows connecting
    // or joins the room, otherwise the loop or the empty lease list would tell.
    callSignals.connected = false;
    bloc->add(CallAcceptIncoming{});
    drain();
    for (const auto& s : states) EXPECT_NE(s.session.state, CallState::connecting);
    EXPECT_EQ(callState(), CallState::ended);
    EXPECT_EQ(now().session.endReason, CallEndReason::connectFailed);
    EXPECT_EQ(now().failure, CallFailure::answerOffline);
    EXPECT_TRUE(rooms.leases.empty());
}

TEST_F(CallBlocTest, ARingEndsAfterFortyFiveSeconds) {
    struct Case {
        const char* name;
        bool outgoing;
        bool cancelSent;
    };
    // Both directions time out, but only the caller tells the peer with a cancel. A call that rang
    // in ends without one.
    for (const auto& c : std::vector<Case>{{"ringing out", true, true}, {"ringing in", false, false}}) {
        SCOPED_TRACE(c.name);
        bloc->add(CallReset{});
        callSignals.frames.clear();
        if (c.outgoing) {
            place();
        } else {
            invite(QStringLiteral("call-1"));
        }
        const QString id = callId();
        // Checks both sides of the limit: at kRingMs - 1 the call must still ring, and one more
        // millisecond must end it.
        clock.advance(CallBloc::kRingMs - 1);
        drain();
        EXPECT_TRUE(bloc->isOnCall());
        clock.advance(1);
        drain();
        EXPECT_EQ(now().session.endReason, CallEndReason::ringTimeout);
        EXPECT_EQ(callSignals.frames.contains(QStringLiteral("call_cancel:%1:bob").arg(id)), c.cancelSent);
    }
}

TEST_F(CallBlocTest, ThirtySecondsAfterConnectingBeganTheRoomMustBeUpWithThePeerSeen) {
    struct Case {
        const char* name;
        bool roomUp;
        bool peerSeen;
        CallState state;
        std::optional<CallFailure> failure;
    };
    // In the second row the room being up has already made the call active, yet the limit still
    // ends it, because it waits for the peer as well. Only the third row survives, and no failure
    // is recorded for it.
    const std::vector<Case> cases = {
        {"room never up", false, false, CallState::ended, CallFailure::networkLost},
        {"peer never seen", true, false, CallState::ended, CallFailure::peerNeverJoined},
        {"peer seen", true, true, CallState::active, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bloc->add(CallReset{});
        callSignals.frames.clear();
        auto& lease = connectIncoming();
        if (c.roomUp) up(lease);
        if (c.peerSeen) {
            rooms.presence.add(1);
            drain();
        }
        clock.advance(CallBloc::kConnectMs);
        drain();
        EXPECT_EQ(callState(), c.state);
        EXPECT_EQ(now().failure, c.failure);
        // Reading the lease after the end is fine because rooms.leases still owns it.
        EXPECT_EQ(lease.released, c.state == CallState::ended);
        EXPECT_EQ(callSignals.frames.contains(QStringLiteral("call_hangup:call-1:bob")), c.state == CallState::ended);
        // Needed for the third row, whose call is still active. For the other two the call has
        // ended and a further hang-up changes nothing.
        bloc->add(CallHangup{});
        drain();
    }
}

TEST_F(CallBlocTest, APeerWhoLeftTheRoomEndsTheCall) {
    auto& lease = connectIncoming();
    up(lease);
    // The peer has to be seen first. Dropping from 1 to 0 then counts as an ordinary hang-up
    // without a failure, unlike a peer who was never counted and ends in peerNeverJoined.
    rooms.presence.add(1);
    drain();
    rooms.presence.add(0);
    drain();
    EXPECT_EQ(now().session.endReason, CallEndReason::hungUp);
    EXPECT_FALSE(now().failure);
    EXPECT_TRUE(lease.released);
}

TEST_F(CallBlocTest, TheLeaseEndingEndsTheCall) {
    struct Case {
        const char* name;
        LeaseEnd end;
        CallEndReason reason;
        std::optional<CallFailure> failure;
    };
    // Being ejected reads as a normal hang-up with no failure text. The other endings, a deleted
    // room among them, are reported as a lost network.
    const std::vector<Case> cases = {
        {"taken", {LeaseEndKind::taken}, CallEndReason::networkLost, CallFailure::networkLost},
        {"lost", {LeaseEndKind::lost}, CallEndReason::networkLost, CallFailure::networkLost},
        {"room deleted",
         {LeaseEndKind::closed, RoomEnding::roomDeleted},
         CallEndReason::networkLost,
         CallFailure::networkLost},
        {"ejected", {LeaseEndKind::closed, RoomEnding::ejected}, CallEndReason::hungUp, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bloc->add(CallReset{});
        auto& lease = connectIncoming();
        up(lease);
        // Ends the lease from the room's side, with no hang-up from the user and no control from
        // the peer.
        lease.endDone.complete(c.end);
        drain();
        EXPECT_EQ(now().session.endReason, c.reason);
        EXPECT_EQ(now().failure, c.failure);
    }
}

TEST_F(CallBlocTest, AnOldLeaseEndingChangesNothing) {
    auto& old = connectIncoming();
    bloc->add(CallHangup{});
    drain();
    bloc->add(CallReset{});
    auto& current = connectIncoming();
    up(current);
    // Both leases are still owned by rooms.leases, so the addresses cannot have been reused and
    // differing pointers do mean two leases.
    ASSERT_NE(&old, &current);
    old.endDone.fail(std::make_exception_ptr(std::runtime_error("already released")));
    drain();
    // The old lease was released; an end it reports late is not this call's.
    EXPECT_EQ(callState(), CallState::active);
    EXPECT_FALSE(current.released);
}

TEST_F(CallBlocTest, HangingUpWhileTheRoomComesUpNeverShowsTheCallActive) {
    auto& lease = connectIncoming();
    bloc->add(CallHangup{});
    drain();
    EXPECT_TRUE(callSignals.frames.contains(QStringLiteral("call_hangup:call-1:bob")));
    EXPECT_TRUE(lease.released);
    // The bloc began waiting for up() before the hang-up. Completing it now resumes that old step,
    // which must notice that its call has ended instead of showing it as active.
    up(lease);
    EXPECT_EQ(callState(), CallState::ended);
    EXPECT_EQ(now().session.endReason, CallEndReason::hungUp);
}

TEST_F(CallBlocTest, GlareKeepsTheCallOfTheIdThatSortsFirst) {
    struct Case {
        const char* name;
        QString self;
        bool won;
    };
    // Just the own user id changes between the rows, and the peer is bob in both. "alice" sorts
    // before "bob", so the own call stays; "zed" sorts after it, so bob's call wins.
    for (const auto& c : std::vector<Case>{{"won", "alice", true}, {"lost", "zed", false}}) {
        SCOPED_TRACE(c.name);
        // The order matters: stop listening, destroy the old bloc, change the user, then build a
        // new one that knows the new user from the start.
        seen.cancel();
        bloc.reset();
        callSignals.frames.clear();
        rooms.cameras.clear();
        signedIn.userId = c.self;
        make();
        place(true);
        const QString own = callId();
        ASSERT_TRUE(now().camera.on);
        invite(QStringLiteral("bob-call"));
        EXPECT_EQ(callState(), CallState::connecting);
        const QString winning = c.won ? own : QStringLiteral("bob-call");
        EXPECT_EQ(callId(), winning);
        // Either way the two sides meet in one call without a further answer: the winning id is
        // accepted, and the own call is cancelled towards bob only when it lost.
        EXPECT_TRUE(callSignals.frames.contains(QStringLiteral("call_accept:%1:bob").arg(winning)));
        EXPECT_EQ(callSignals.frames.contains(QStringLiteral("call_cancel:%1:bob").arg(own)), !c.won);
        // The camera follows the winning call.
        EXPECT_TRUE(now().camera.on);
        // When the own call loses, the camera is started under bob's call id and stopped under the
        // own one. When it wins, neither happens and the camera just stays on.
        EXPECT_EQ(rooms.cameras.contains(QStringLiteral("start:bob-call")), !c.won);
        EXPECT_EQ(rooms.cameras.contains(QStringLiteral("stop:") + own), !c.won);
        EXPECT_EQ(rooms.leases.back()->callId, winning);
    }
}

TEST_F(CallBlocTest, ASecondCallerHearsBusyForTheirOwnCall) {
    place();
    const QString id = callId();
    // The busy answer must carry carol's call id and go to carol. Sent with the own id it would
    // concern the call to bob, which has to go on ringing.
    invite(QStringLiteral("carol-call"), QStringLiteral("carol"), CallSignalEventType::invite, QStringLiteral("c9"));
    EXPECT_TRUE(callSignals.frames.contains(QStringLiteral("call_busy:carol-call:carol")));
    EXPECT_EQ(callId(), id);
    EXPECT_EQ(callState(), CallState::outgoingRinging);
}

TEST_F(CallBlocTest, PlacingEndsWithoutADeviceOrARefusedRing) {
    callSignals.peerHasDevices = false;
    place();
    EXPECT_EQ(now().session.endReason, CallEndReason::unreachable);
    EXPECT_EQ(now().failure, CallFailure::unreachable);

    callSignals.peerHasDevices = true;
    // Placed without a reset: an ended call does not block the next one, and its `unreachable`
    // failure must be gone from the new call.
    place();
    // Refusals carry a call id. One for another id is ignored, and the one below for the current
    // id ends in `refused`.
    callSignals.refusalEvents.add(QStringLiteral("someone-else"));
    drain();
    EXPECT_EQ(callState(), CallState::outgoingRinging);
    EXPECT_FALSE(now().failure);
    callSignals.refusalEvents.add(callId());
    drain();
    EXPECT_EQ(now().failure, CallFailure::refused);
}

TEST_F(CallBlocTest, AnInviteAnsweredAfterTheCancelChangesNothing) {
    // The gate keeps the invite open across the cancel. Once opened, the invite throws for a call
    // that has ended, and that late error may change neither the end reason nor add a failure.
    callSignals.inviteGate.emplace();
    callSignals.inviteFails = true;
    place();
    bloc->add(CallCancelOutgoing{});
    drain();
    callSignals.inviteGate->complete();
    drain();
    EXPECT_EQ(now().session.endReason, CallEndReason::cancelled);
    EXPECT_FALSE(now().failure);
}

TEST_F(CallBlocTest, MuteNeedsTheLease) {
    invite(QStringLiteral("call-1"));
    // While the call rings in there is no lease to mute. The toggle is dropped and not remembered,
    // so the call starts unmuted after the answer.
    bloc->add(CallToggleMute{});
    drain();
    EXPECT_FALSE(now().isMuted);
    bloc->add(CallAcceptIncoming{});
    drain();
    up(*rooms.leases.back());
    bloc->add(CallToggleMute{});
    drain();
    EXPECT_TRUE(now().isMuted);
    bloc->add(CallToggleMute{});
    drain();
    EXPECT_FALSE(now().isMuted);
}

TEST_F(CallBlocTest, TheCameraRunsWhileRingingOutOrInTheCall) {
    invite(QStringLiteral("call-1"));
    bloc->add(CallCameraToggled{});
    drain();
    // Equal to the default state, so the ignored toggle left no refusal behind either.
    EXPECT_EQ(now().camera, LocalCameraState{});
    EXPECT_TRUE(rooms.cameras.isEmpty());

    bloc->add(CallAcceptIncoming{});
    drain();
    // The room is not up yet and the call is still connecting, which is already enough for the
    // camera to be tried. The failure leaves the camera off with a refusal, and a later toggle may
    // try again.
    rooms.cameraFails = true;
    bloc->add(CallCameraToggled{});
    drain();
    EXPECT_FALSE(now().camera.on);
    EXPECT_EQ(now().camera.refusal, CameraRefusal::failed);

    rooms.cameraFails = false;
    bloc->add(CallCameraToggled{});
    drain();
    EXPECT_TRUE(now().camera.on);
    // The teardown turns it off with the call.
    bloc->add(CallHangup{});
    drain();
    EXPECT_EQ(now().camera, LocalCameraState{});
    EXPECT_TRUE(rooms.cameras.contains(QStringLiteral("stop:call-1")));
}

TEST_F(CallBlocTest, TheTeardownStopsTheCameraWithoutALeaseAndASecondHangUpDoesNothing) {
    place(true);
    const QString id = callId();
    ASSERT_TRUE(now().camera.on);
    bloc->add(CallCancelOutgoing{});
    drain();
    EXPECT_EQ(now().session.endReason, CallEndReason::cancelled);
    EXPECT_EQ(now().camera, LocalCameraState{});
    EXPECT_TRUE(rooms.cameras.contains(QStringLiteral("stop:") + id));
    // No lease was ever taken while ringing out, so the camera stop above cannot depend on
    // releasing one.
    EXPECT_TRUE(rooms.leases.empty());
    // Both the sent frames and the whole state are kept, so a second hang-up that sent a control
    // again or rewrote the end reason would show.
    const QStringList sent = callSignals.frames;
    const CallBlocState ended = now();
    bloc->add(CallHangup{});
    drain();
    EXPECT_EQ(callSignals.frames, sent);
    EXPECT_EQ(now(), ended);
}

TEST_F(CallBlocTest, TheProbeAndTheResetFollowTheSession) {
    EXPECT_FALSE(bloc->isOnCall());
    invite(QStringLiteral("call-1"));
    // On a call covers ringing as well, while isCallActive() stays false until the room is up.
    EXPECT_TRUE(bloc->isOnCall());
    EXPECT_FALSE(bloc->isCallActive());
    bloc->add(CallAcceptIncoming{});
    drain();
    up(*rooms.leases.back());
    EXPECT_TRUE(bloc->isCallActive());
    EXPECT_EQ(now().activeStartedAtMs, clock.nowMs());
    // The corner is held apart from the state, so comparing the state with a fresh one would not
    // reveal that the reset forgot it. It has to be checked by itself, back at bottomRight.
    bloc->stackCorner().set(CallStackCorner::topLeft);
    bloc->add(CallHangup{});
    drain();
    EXPECT_FALSE(bloc->isOnCall());
    bloc->add(CallReset{});
    drain();
    EXPECT_EQ(now(), CallBlocState{});
    EXPECT_EQ(bloc->stackCorner().value(), CallStackCorner::bottomRight);
}

TEST_F(CallBlocTest, ReconnectingShowsOnlyWhileTheCallIsUnderWay) {
    auto& lease = connectIncoming();
    lease.reconnectingFlags.add(true);
    drain();
    EXPECT_TRUE(now().isReconnecting);
    bloc->add(CallHangup{});
    drain();
    // The teardown clears it with the ended call.
    EXPECT_FALSE(now().isReconnecting);
    EXPECT_EQ(callState(), CallState::ended);
}

TEST_F(CallBlocTest, TheMuteShortcutMutesALiveCallOnly) {
    CallBlocToggles toggles(*bloc);
    invite(QStringLiteral("call-1"));
    toggles.toggleMute();
    drain();
    EXPECT_EQ(toggles.toggleState(), (CallToggleState{false, false}));
    bloc->add(CallAcceptIncoming{});
    drain();
    // The call is connecting here, its room not yet up, and the shortcut already works. The toggle
    // made while ringing left no trace, since this single one ends up muted.
    toggles.toggleMute();
    drain();
    EXPECT_EQ(toggles.toggleState(), (CallToggleState{true, true}));
}

TEST_F(CallBlocTest, TheShellAndTheConversationScreensFollowTheController) {
    CallBlocSessions watch(*bloc);
    ConversationCallDoor door(*bloc);
    std::vector<CallState> watched;
    auto watching = watch.sessions().listen([&watched](const CallSession& s) { watched.push_back(s.state); });
    // The conversation screens have event types of their own; the door turns them into events of
    // the bloc. The name may be missing, as here.
    door.add(conversations::CallPlaceCall{QStringLiteral("c1"), QStringLiteral("bob"), std::nullopt, false});
    drain();
    EXPECT_EQ(watch.session().state, CallState::outgoingRinging);
    EXPECT_EQ(door.state().current, now().session);
    door.add(conversations::CallCancelOutgoing{});
    drain();
    // The list is exact: the session from before the call is not delivered on listening, and a
    // state change that leaves the session state alone does not show up as a repeat.
    EXPECT_EQ(watched, (std::vector<CallState>{CallState::outgoingRinging, CallState::ended}));
    EXPECT_EQ(door.state().current.endReason, CallEndReason::cancelled);
}

TEST(CallFailureTextTest, EveryFailureHasItsTextInBothLanguages) {
    struct Case {
        CallFailure failure;
        const char* en;
        const char* tr;
    };
    const std::vector<Case> cases = {
        {CallFailure::noIdentity, "Missing local identity", "Yerel kimlik eksik"},
        {CallFailure::startFailed, "Couldn't start the call.", "Arama başlatılamadı."},
        {CallFailure::connectFailed, "Couldn't connect the call.", "Arama bağlanamadı."},
        {CallFailure::unreachable, "Can't reach them right now.", "Şu anda kendisine ulaşılamıyor."},
        {CallFailure::refused, "Couldn't place the call just now. Try again.",
         "Arama şu anda yapılamadı. Tekrar dene."},
        {CallFailure::answerOffline, "Couldn't answer — you appear to be offline.",
         "Yanıtlanamadı — çevrimdışı görünüyorsun."},
        {CallFailure::endingUnsent, "You're offline — the other side may not know yet.",
         "Çevrimdışısın — karşı taraf henüz bilmiyor olabilir."},
        {CallFailure::networkLost, "Call dropped: network lost", "Arama kesildi: ağ bağlantısı koptu"},
        {CallFailure::peerNeverJoined, "Couldn't connect — they never joined the call.",
         "Bağlanılamadı — karşı taraf aramaya hiç katılmadı."},
    };
    const auto& en = lookupAppLocalizations(QStringLiteral("en"));
    const auto& tr = lookupAppLocalizations(QStringLiteral("tr"));
    for (const auto& c : cases) {
        CallBlocState state;
        state.failure = c.failure;
        // An error that did not come from the service keeps the own text.
        state.failureRequest = std::make_exception_ptr(std::runtime_error("socket"));
        EXPECT_EQ(callFailureText(en, state), QString::fromUtf8(c.en));
        EXPECT_EQ(callFailureText(tr, state), QString::fromUtf8(c.tr));
    }
    EXPECT_EQ(callFailureText(en, CallBlocState{}), std::nullopt);
    // The service's refusal speaks for itself.
    CallBlocState refused;
    refused.failure = CallFailure::startFailed;
    // With an ApiException the text comes from the service's error code, here FORBIDDEN, and
    // replaces the "Couldn't start the call." that startFailed would give.
    refused.failureRequest =
        std::make_exception_ptr(ApiException(QStringLiteral("no"), 403, QStringLiteral("FORBIDDEN")));
    EXPECT_EQ(callFailureText(en, refused), QStringLiteral("You can't do that here."));
    EXPECT_EQ(kUnknownCaller.pick(en), QStringLiteral("Unknown caller"));
    EXPECT_EQ(kUnknownCaller.pick(tr), QStringLiteral("Bilinmeyen arayan"));
}

TEST_F(CallBlocTest, TheCallsShareRunsThroughItsLeasesRunnerAndTheScreensSeeIt) {
    CallBlocShare screens(*bloc);
    std::optional<LocalShareState> told;
    Subscription telling = screens.shareStates().listen([&](const LocalShareState& share) { told = share; });

    // Not before the call is active.
    invite(QStringLiteral("call-1"));
    screens.startShare(QStringLiteral("s1"), false, ShareQuality::clear);
    drain();
    // No runner was asked anything, and the early request is not made up for later: the full log
    // at the end holds a single start.
    EXPECT_EQ(shares.script.log, QStringList());
    bloc->add(CallAcceptIncoming{});
    drain();
    up(*rooms.leases.back());
    ASSERT_EQ(callState(), CallState::active);

    bool opened = false;
    screens.askForBox([&] { opened = true; });
    screens.listSources();
    drain();
    EXPECT_TRUE(opened);
    EXPECT_EQ(now().share.monitors, shares.script.sources);
    // The picture is matched by source id. "s2" is the second source, so its thumbnail appears at
    // index 1.
    shares.script.pictures.add(voice::SharePictures{{QStringLiteral("s2"), QByteArray("png")}});
    drain();
    EXPECT_EQ(now().share.monitors.at(1).thumbnail, QByteArray("png"));

    // Cleared so that front() is the first state after the request. It must already be pending,
    // before the runner has answered.
    states.clear();
    screens.startShare(QStringLiteral("s1"), true, ShareQuality::clear);
    drain();
    ASSERT_FALSE(states.empty());
    EXPECT_TRUE(states.front().share.isPending);
    ASSERT_TRUE(now().share.running.has_value());
    EXPECT_EQ(now().share.running->source.id, QStringLiteral("s1"));
    EXPECT_FALSE(now().share.isPending);

    screens.setShareQuality(ShareQuality::clear);  // the running quality: nothing to do
    // Three changes are queued without a drain between them, and each has to build on the result
    // of the one before. Starting from s1, clear, sound on, they end at s2, smooth, sound off;
    // working from a stale copy would lose one of them.
    screens.setShareQuality(ShareQuality::smooth);
    screens.moveShare(QStringLiteral("s2"));
    screens.setShareSound(false);
    drain();
    EXPECT_EQ(now().share.running, (RunningShare{shares.script.sources.at(1), ShareQuality::smooth, false}));
    EXPECT_EQ(told, now().share);

    bloc->add(CallHangup{});
    drain();
    EXPECT_EQ(shares.script.log,
              QStringList({"call-1 box", "call-1 list", "call-1 pictures", "call-1 start s1", "call-1 quality smooth",
                           "call-1 switch s2", "call-1 sound off", "call-1 stop"}));
    EXPECT_EQ(now().share, LocalShareState{});
    EXPECT_EQ(told, LocalShareState{});
}

TEST_F(CallBlocTest, AShareRefusalStaysOnTheCallScreenAndARefusedBoxDoesNotOpen) {
    activeCall();
    shares.script.refuseBox = true;
    bool opened = false;
    bloc->add(CallShareBoxRequested{[&] { opened = true; }});
    drain();
    // The callback opens the box, so it must run only after the runner has agreed. The refusal
    // goes into the share state instead.
    EXPECT_FALSE(opened);
    EXPECT_EQ(now().share.refusal, ShareRefusal::screenRecordingMissing);
    EXPECT_EQ(now().share.refusalHome, ShareRefusalHome::surface);

    // No source has this id, so the runner answers startFailed, which takes the place of the
    // refusal from the box. The pending flag has to fall as well, or the screen would wait on.
    bloc->add(CallShareRequested{QStringLiteral("gone"), false, ShareQuality::clear});
    drain();
    EXPECT_EQ(now().share.refusal, ShareRefusal::startFailed);
    EXPECT_FALSE(now().share.isPending);
    EXPECT_FALSE(now().share.running.has_value());
}

TEST_F(CallBlocTest, AShareThatFinishesAfterItsCallEndedIsStoppedAndNeverShown) {
    activeCall();
    // Keeps the start waiting at the gate, so that the hang-up arrives while the share is still
    // pending.
    shares.script.hold = true;
    bloc->add(CallShareRequested{QStringLiteral("s1"), false, ShareQuality::clear});
    drain();
    ASSERT_TRUE(now().share.isPending);
    bloc->add(CallHangup{});
    drain();
    states.clear();
    // `hold` is cleared before release(). The stop that follows the late start would otherwise
    // wait at the gate in its turn.
    shares.script.hold = false;
    shares.script.release();
    drain();
    EXPECT_EQ(shares.script.log.last(), QStringLiteral("call-1 stop"));
    // The runner's answer does contain a running share. It may not be shown even briefly, since
    // its call is over.
    for (const CallBlocState& s : states) EXPECT_FALSE(s.share.running.has_value());
    EXPECT_EQ(now().share, LocalShareState{});
}

TEST_F(CallBlocTest, PicturesAfterTheCallEndedAreNotShown) {
    activeCall();
    // Listing the monitors is what makes the bloc follow the pictures. Without it the later
    // picture would have no listener and the test would prove nothing.
    bloc->add(CallMonitorsRequested{});
    drain();
    bloc->add(CallHangup{});
    drain();
    const CallBlocState ended = now();
    shares.script.pictures.add(voice::SharePictures{{QStringLiteral("s1"), QByteArray("png")}});
    drain();
    EXPECT_EQ(now(), ended);
}

TEST_F(CallBlocTest, AShareTheSystemEndedIsStopped) {
    CallBlocTestLease& lease = activeCall();
    bloc->add(CallShareRequested{QStringLiteral("s1"), false, ShareQuality::clear});
    drain();
    ASSERT_TRUE(now().share.running.has_value());
    // The lease reports that the system ended the share, and the bloc still has to ask the runner
    // to stop, which clears the running share. The call itself goes on.
    lease.shareEnds.add(std::monostate{});
    drain();
    EXPECT_EQ(shares.script.log.last(), QStringLiteral("call-1 stop"));
    EXPECT_FALSE(now().share.running.has_value());
    EXPECT_EQ(callState(), CallState::active);
}

TEST_F(CallBlocTest, ThePeersVolumeReachesTheCallsRoomUntilTheCallEnds) {
    CallBlocTestLease& lease = activeCall();
    RoomParticipant bob{QStringLiteral("bob:7")};
    bob.hasAudio = true;
    // Set before bob is in the room, so there is nobody to apply it to yet. The exact list below
    // shows that the single write came with his arrival.
    runTask(audioPrefs.setMuted(QStringLiteral("bob"), true));
    lease.view.show(RoomPresence{{bob}, false});
    drain();
    EXPECT_EQ(lease.view.writes, QStringList({"bob 0"}));

    runTask(audioPrefs.setMuted(QStringLiteral("bob"), false));
    // Unmuting and setting the volume are two steps that may each cause a write, so just the last
    // one is compared. At output volume 1.0 it is 1.5 itself.
    runTask(audioPrefs.setVolume(QStringLiteral("bob"), 1.5));
    drain();
    EXPECT_EQ(lease.view.writes.last(), QStringLiteral("bob 1.5"));
    outputVolume.set(0.5);
    drain();
    // The user's volume is multiplied by the output volume: 1.5 * 0.5 = 0.75.
    EXPECT_EQ(lease.view.writes.last(), QStringLiteral("bob 0.75"));

    bloc->add(CallHangup{});
    drain();
    // After the hang-up both sources of a write are tried, the output volume and the room's
    // presence. Any new entry would mean that the ended call is still being followed.
    const QStringList written = lease.view.writes;
    outputVolume.set(1.0);
    bob.muted = true;
    lease.view.show(RoomPresence{{bob}, false});
    drain();
    EXPECT_EQ(lease.view.writes, written);
}

}  // namespace
}  // namespace kavru::calls
