// The device's one room and its leases over a scripted room controller and
// scripted room tokens, on the manual clock.
#include "core/calls/call_crypto.h"
#include "core/rooms/room_camera_control.h"
#include "core/rooms/room_leases.h"
#include "core/rooms/room_share_control.h"
#include "core/settings/token_storage.h"
#include "platform/keychain/memory_keychain_store.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <map>

using namespace kavru;
using namespace kavru::rooms;
using calls::LeaseEnd;
using calls::LeaseEndKind;

namespace {

SecureBytes leasesTestSeed(char fill) {
    const QByteArray bytes(32, fill);
    return SecureBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()), 32));
}

// What the leases asked of the room, in order.
class LeasesTestController final : public RoomController, public RoomShareControl, public RoomCameraControl {
public:
    QCoro::Task<void> connect(RoomConnect request) override {
        log.push_back(QStringLiteral("connect ") + request.identity + QLatin1Char(' ') + request.address.token +
                      QStringLiteral(" index ") + QString::number(request.keyIndex));
        ownKey = request.ownKey.clone();
        occupants = request.occupants;
        devicesAtJoin = {request.microphoneId, request.speakerId};
        auto joining = std::make_shared<Completer<void>>();
        joins.push_back(joining);
        co_await joining->future();
        connectedNow = comesUp;
    }
    QCoro::Task<void> disconnect() override {
        log.push_back(QStringLiteral("disconnect"));
        connectedNow = false;
        if (leaveHangs) {
            auto leaving = std::make_shared<Completer<void>>();
            leaves.push_back(leaving);
            co_await leaving->future();
        }
    }
    bool connected() const override { return connectedNow; }
    void setOwnKey(const SecureBytes& key, int keyIndex, const QString& identity) override {
        log.push_back(QStringLiteral("own key ") + identity + QStringLiteral(" index ") + QString::number(keyIndex));
        ownKey = key.clone();
    }
    void setRemoteKey(const SecureBytes& key, int keyIndex, const QString& identity) override {
        log.push_back(QStringLiteral("remote key ") + identity + QStringLiteral(" index ") + QString::number(keyIndex));
        remoteKeys[identity] = key.clone();
    }
    void admit(const calls::OccupantKinds& kinds) override { occupants = kinds; }
    bool muted() const override { return mutedNow; }
    void setMuted(bool muted) override { mutedNow = muted; }
    void setDeafened(bool deafened) override { deafenedNow = deafened; }
    void setTalkGate(bool open) override { gateOpen = open; }
    std::set<QString> setParticipantVolume(const QString& userId, double volume) override {
        log.push_back(QStringLiteral("volume ") + userId + QLatin1Char(' ') + QString::number(volume));
        std::set<QString> took;
        for (const calls::RoomParticipant& participant : presenceNow.participants)
            if (participant.userId() == userId && participant.hasAudio) took.insert(participant.identity);
        return took;
    }
    QCoro::Task<bool> switchMicrophone(std::optional<QString> deviceId) override {
        return move(QStringLiteral("move microphone "), deviceId);
    }
    QCoro::Task<bool> switchSpeaker(std::optional<QString> deviceId) override {
        return move(QStringLiteral("move speaker "), deviceId);
    }
    QCoro::Task<bool> move(QString what, std::optional<QString> deviceId) {
        log.push_back(what + deviceId.value_or(QStringLiteral("default")));
        if (moveFails) throw std::runtime_error("the output would not take");
        co_return moveTakes;
    }
    const calls::RoomPresence& presence() const override { return presenceNow; }
    Stream<calls::RoomPresence>& presenceChanges() override { return presenceStream; }
    Stream<std::monostate>& mediaLost() override { return lost; }
    Stream<calls::RoomEnding>& roomEndings() override { return endings; }
    Stream<bool>& reconnectingChanges() override { return reconnecting; }
    Stream<std::monostate>& restarts() override { return restartStream; }
    bool startScreenShare(const ScreenShareRequest&) override { return true; }
    bool moveScreenShare(const ScreenShareRequest&) override { return true; }
    void stopScreenShare() override {}
    Stream<QString>& screenShareFailures() override { return shareFailures; }
    Stream<QString> shareFailures;
    bool startCamera(const std::optional<QString>& deviceId) override {
        if (!connectedNow) return false;
        log.push_back(QStringLiteral("camera on ") + deviceId.value_or(QStringLiteral("default")));
        return true;
    }
    void stopCamera() override { log.push_back(QStringLiteral("camera off")); }
    Stream<QString>& cameraFailures() override { return cameraFailureStream; }
    Stream<QString> cameraFailureStream;

    // Completes the join in flight.
    void answerJoin() {
        auto joining = joins.back();
        joining->complete();
    }

    QStringList log;
    std::vector<std::shared_ptr<Completer<void>>> joins;
    std::vector<std::shared_ptr<Completer<void>>> leaves;
    SecureBytes ownKey;
    std::map<QString, SecureBytes> remoteKeys;
    std::optional<calls::OccupantKinds> occupants;
    std::pair<std::optional<QString>, std::optional<QString>> devicesAtJoin;
    bool moveTakes = true;
    bool moveFails = false;
    bool comesUp = true;
    bool connectedNow = false;
    bool leaveHangs = false;
    bool mutedNow = false;
    bool deafenedNow = false;
    bool gateOpen = true;
    calls::RoomPresence presenceNow;
    Stream<calls::RoomPresence> presenceStream;
    Stream<std::monostate> lost;
    Stream<calls::RoomEnding> endings;
    Stream<bool> reconnecting;
    Stream<std::monostate> restartStream;
};

// Room tokens answered when the test says so.
class LeasesTestTokens final : public RoomTokens {
public:
    QCoro::Task<RoomAddress> callRoom(QString conversationId) override {
        return ask(QStringLiteral("call:") + conversationId);
    }
    QCoro::Task<RoomAddress> channelRoom(QString channelId) override {
        return ask(QStringLiteral("channel:") + channelId);
    }
    void answer(const QString& key) {
        auto pending = asked.at(key);
        pending->complete(RoomAddress{QStringLiteral("ws://room"), QStringLiteral("token-") + key});
    }
    void refuse(const QString& key, std::exception_ptr error) {
        auto pending = asked.at(key);
        pending->fail(std::move(error));
    }

    std::map<QString, std::shared_ptr<Completer<RoomAddress>>> asked;

private:
    QCoro::Task<RoomAddress> ask(QString key) {
        auto pending = std::make_shared<Completer<RoomAddress>>();
        asked[key] = pending;
        co_return co_await pending->future();
    }
};

class LeasesTestSignedIn final : public SignedInDevice {
public:
    // Copies: a member named in co_return would be moved from.
    QCoro::Task<std::optional<QString>> getUserId() override { co_return std::optional<QString>(userId); }
    QCoro::Task<std::optional<int64_t>> getDeviceId() override { co_return std::optional<int64_t>(deviceId); }
    std::optional<QString> userId = QStringLiteral("alice");
    std::optional<int64_t> deviceId = 4;
};

// How a lease's `up` settled, if it did.
struct LeasesTestUp {
    bool done = false;
    bool failed = false;
    std::optional<LeaseEnd> endedWith;
    QString error;
};

class RoomLeasesTest : public test::LoopTest {
protected:
    RoomLeasesTest()
        : noiseSuppression(keychain),
          microphone(keychain),
          speaker(keychain),
          leases(controller, tokens, signedIn, noiseSuppression, microphone, speaker, clock) {}

    template <class Lease>
    std::shared_ptr<LeasesTestUp> watchUp(const std::shared_ptr<Lease>& lease) {
        auto up = std::make_shared<LeasesTestUp>();
        [](std::shared_ptr<Lease> lease, std::shared_ptr<LeasesTestUp> up) -> QCoro::Task<> {
            try {
                co_await lease->up();
                up->done = true;
            } catch (const calls::LeaseEnded& ended) {
                up->done = up->failed = true;
                up->endedWith = ended.end();
            } catch (const std::exception& error) {
                up->done = up->failed = true;
                up->error = QString::fromUtf8(error.what());
            }
        }(lease, up);
        return up;
    }

    template <class Lease>
    std::optional<LeaseEnd> endOf(const std::shared_ptr<Lease>& lease) {
        auto end = std::make_shared<std::optional<LeaseEnd>>();
        [](std::shared_ptr<Lease> lease, std::shared_ptr<std::optional<LeaseEnd>> end) -> QCoro::Task<> {
            *end = co_await lease->ended();
        }(lease, end);
        drain();
        return *end;
    }

    std::shared_ptr<calls::ChannelLease> channel(const QString& id, int64_t version = 2) {
        auto lease =
            leases.joinChannel(id, version, calls::OccupantKinds{{QStringLiteral("alice")}, {}}, leasesTestSeed('s'));
        drain();
        return lease;
    }

    // Joins a channel all the way into its room.
    std::shared_ptr<calls::ChannelLease> channelInRoom(const QString& id) {
        auto lease = channel(id);
        tokens.answer(QStringLiteral("channel:") + id);
        drain();
        controller.answerJoin();
        drain();
        return lease;
    }

    MemoryKeychainStore keychain;
    NoiseSuppressionService noiseSuppression;
    ChosenMicrophoneService microphone;
    ChosenSpeakerService speaker;
    LeasesTestController controller;
    LeasesTestTokens tokens;
    LeasesTestSignedIn signedIn;
    RoomLeases leases;
};

TEST_F(RoomLeasesTest, ALeaseJoinsWithItsTokenAndTheOwnKeyOfThisDevice) {
    auto lease = leases.joinCall(QStringLiteral("call-1"), QStringLiteral("conv-1"), leasesTestSeed('a'));
    auto up = watchUp(lease);
    drain();
    EXPECT_TRUE(leases.busy().value());
    tokens.answer(QStringLiteral("call:conv-1"));
    drain();
    controller.answerJoin();
    drain();

    EXPECT_TRUE(up->done);
    EXPECT_FALSE(up->failed);
    EXPECT_EQ(controller.log, QStringList({"disconnect", "connect alice:4 token-call:conv-1 index 0"}));
    EXPECT_EQ(controller.ownKey,
              calls::CallCrypto::frameKeyOf("call-1", 0, leasesTestSeed('a'), 4, QStringLiteral("alice")));
    EXPECT_FALSE(controller.occupants.has_value());
}

TEST_F(RoomLeasesTest, AJoinThatCannotFinishFailsUpAndFreesTheRoomWithoutEndingTheLease) {
    struct Case {
        const char* name;
        std::optional<QString> userId;
        std::optional<int64_t> deviceId;
        bool tokenRefused;
        bool roomComesUp;
        QString error;
    };
    const std::vector<Case> cases = {
        {"no signed-in user", std::nullopt, 4, false, true, "no signed-in user to join a room as"},
        {"no stored device", QStringLiteral("alice"), std::nullopt, false, true,
         "no signed-in device to join a room as"},
        {"the channel is full", QStringLiteral("alice"), 4, true, true, "the voice channel is full"},
        {"the room never came up", QStringLiteral("alice"), 4, false, false, "the room did not connect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signedIn.userId = c.userId;
        signedIn.deviceId = c.deviceId;
        controller.comesUp = c.roomComesUp;
        controller.log.clear();
        auto lease = channel(QStringLiteral("v1"));
        auto up = watchUp(lease);
        drain();
        if (c.userId && c.deviceId) {
            if (c.tokenRefused) {
                tokens.refuse(QStringLiteral("channel:v1"),
                              std::make_exception_ptr(calls::VoiceChannelFullException()));
            } else {
                tokens.answer(QStringLiteral("channel:v1"));
                drain();
                controller.answerJoin();
            }
            drain();
        }
        EXPECT_TRUE(up->failed);
        EXPECT_EQ(up->error, c.error);
        EXPECT_FALSE(leases.busy().value());
        // The owner learns it through `up` and gives the lease back.
        auto released = lease->release();
        drain();
        EXPECT_EQ(endOf(lease), LeaseEnd{LeaseEndKind::released});
        // Nobody joined under a made-up identity.
        EXPECT_FALSE(controller.log.join(' ').contains(QStringLiteral(":1 ")));
    }
}

TEST_F(RoomLeasesTest, TheNewestJoinWinsWhileTheFirstStillWaitsForItsToken) {
    auto first = channel(QStringLiteral("v1"));
    auto firstUp = watchUp(first);
    auto second = channel(QStringLiteral("v2"));
    drain();

    EXPECT_TRUE(firstUp->failed);
    EXPECT_EQ(firstUp->endedWith, LeaseEnd{LeaseEndKind::taken});
    EXPECT_EQ(endOf(first), LeaseEnd{LeaseEndKind::taken});

    tokens.answer(QStringLiteral("channel:v1"));
    tokens.answer(QStringLiteral("channel:v2"));
    drain();
    EXPECT_EQ(controller.log, QStringList({"disconnect", "connect alice:4 token-channel:v2 index 2"}));
}

TEST_F(RoomLeasesTest, ACallTakesTheRoomFromAVoiceChannelThatLeavesFirst) {
    auto voice = channelInRoom(QStringLiteral("v1"));
    bool reconnectingClosed = false;
    bool restartedClosed = false;
    Subscription a = voice->reconnecting().listen([](bool) {});
    Subscription b = voice->restarted().listen([](std::monostate) {});
    std::vector<int64_t> took;
    Subscription c = leases.leases().listen([&](const calls::RoomLease& lease) { took.push_back(lease.id); });
    int callsTook = 0;
    Subscription d = leases.callTookRoom().listen([&](std::monostate) { ++callsTook; });
    controller.log.clear();

    auto call = leases.joinCall(QStringLiteral("call-1"), QStringLiteral("conv-1"), leasesTestSeed('a'));
    drain();
    // Until the call's token arrives the channel keeps its room.
    EXPECT_FALSE(endOf(voice).has_value());
    tokens.answer(QStringLiteral("call:conv-1"));
    drain();
    reconnectingClosed = voice->reconnecting().isClosed();
    restartedClosed = voice->restarted().isClosed();

    EXPECT_EQ(endOf(voice), LeaseEnd{LeaseEndKind::taken});
    EXPECT_TRUE(reconnectingClosed);
    EXPECT_TRUE(restartedClosed);
    EXPECT_EQ(controller.log, QStringList({"disconnect", "connect alice:4 token-call:conv-1 index 0"}));
    EXPECT_EQ(took, std::vector<int64_t>({2}));
    EXPECT_EQ(callsTook, 1);
}

TEST_F(RoomLeasesTest, RemoteKeysThatCameEarlyAreInstalledInOrderOnceTheRoomIsUp) {
    auto lease = leases.joinCall(QStringLiteral("call-1"), QStringLiteral("conv-1"), leasesTestSeed('a'));
    drain();
    lease->setRemoteKey(QStringLiteral("bob"), 7, leasesTestSeed('b'), 17);
    lease->setRemoteKey(QStringLiteral("bob"), 8, leasesTestSeed('c'), 2);
    tokens.answer(QStringLiteral("call:conv-1"));
    drain();
    EXPECT_FALSE(controller.log.join(' ').contains(QStringLiteral("remote key")));
    controller.answerJoin();
    drain();

    EXPECT_EQ(controller.log, QStringList({"disconnect", "connect alice:4 token-call:conv-1 index 0",
                                           "remote key bob:7 index 1", "remote key bob:8 index 2"}));
    EXPECT_EQ(controller.remoteKeys.at(QStringLiteral("bob:7")),
              calls::CallCrypto::frameKeyOf("call-1", 17, leasesTestSeed('b'), 7, QStringLiteral("bob")));
    // Once in the room a key goes in at once.
    lease->setRemoteKey(QStringLiteral("bob"), 9, leasesTestSeed('d'), 3);
    EXPECT_EQ(controller.log.back(), QStringLiteral("remote key bob:9 index 3"));
}

TEST_F(RoomLeasesTest, AnOwnKeySetDuringTheJoinGoesInRightAfterTheRoomIsUp) {
    auto lease = channel(QStringLiteral("v1"), 2);
    tokens.answer(QStringLiteral("channel:v1"));
    drain();
    auto setting = lease->setOwnKey(leasesTestSeed('n'), 3);
    drain();
    controller.answerJoin();
    drain();

    EXPECT_EQ(controller.log,
              QStringList({"disconnect", "connect alice:4 token-channel:v1 index 2", "own key alice:4 index 3"}));
    EXPECT_EQ(controller.ownKey,
              calls::CallCrypto::frameKeyOf("v1", 3, leasesTestSeed('n'), 4, QStringLiteral("alice")));
}

TEST_F(RoomLeasesTest, WhatTheRoomSaysEndsTheLeaseHoldingIt) {
    struct Case {
        const char* name;
        std::function<void(LeasesTestController&)> say;
        LeaseEnd end;
    };
    const std::vector<Case> cases = {
        {"the media is lost", [](LeasesTestController& c) { c.lost.add(std::monostate{}); }, {LeaseEndKind::lost}},
        {"removed from the room",
         [](LeasesTestController& c) { c.endings.add(calls::RoomEnding::ejected); },
         {LeaseEndKind::closed, calls::RoomEnding::ejected}},
        {"the room was deleted",
         [](LeasesTestController& c) { c.endings.add(calls::RoomEnding::roomDeleted); },
         {LeaseEndKind::closed, calls::RoomEnding::roomDeleted}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto lease = channelInRoom(QStringLiteral("v1"));
        controller.log.clear();
        c.say(controller);
        drain();
        EXPECT_EQ(endOf(lease), c.end);
        EXPECT_EQ(controller.log, QStringList({"disconnect"}));
        EXPECT_FALSE(leases.busy().value());
        // An ended lease touches the room no more.
        auto muting = lease->setMuted(true);
        drain();
        EXPECT_FALSE(controller.mutedNow);
    }
}

TEST_F(RoomLeasesTest, AReleaseWaitsForTheLeaveAtMostFourSeconds) {
    auto lease = channelInRoom(QStringLiteral("v1"));
    controller.leaveHangs = true;
    bool released = false;
    [](std::shared_ptr<calls::ChannelLease> lease, bool& released) -> QCoro::Task<> {
        co_await lease->release();
        released = true;
    }(lease, released);
    drain();
    EXPECT_FALSE(released);
    EXPECT_FALSE(leases.busy().value());
    clock.advance(3'999);
    drain();
    EXPECT_FALSE(released);
    clock.advance(1);
    drain();
    EXPECT_TRUE(released);
    EXPECT_EQ(endOf(lease), LeaseEnd{LeaseEndKind::released});

    // The next join waits for the leave still running.
    controller.leaveHangs = false;
    controller.log.clear();
    auto next = channel(QStringLiteral("v2"));
    tokens.answer(QStringLiteral("channel:v2"));
    drain();
    EXPECT_EQ(controller.log, QStringList());
    controller.leaves.front()->complete();
    drain();
    EXPECT_EQ(controller.log, QStringList({"disconnect", "connect alice:4 token-channel:v2 index 2"}));
}

TEST_F(RoomLeasesTest, AReleaseBeforeTheRoomWasTakenLeavesNothing) {
    auto lease = channel(QStringLiteral("v1"));
    auto up = watchUp(lease);
    auto releasing = lease->release();
    drain();
    EXPECT_EQ(endOf(lease), LeaseEnd{LeaseEndKind::released});
    EXPECT_EQ(up->endedWith, LeaseEnd{LeaseEndKind::released});
    tokens.answer(QStringLiteral("channel:v1"));
    drain();
    EXPECT_EQ(controller.log, QStringList());
    EXPECT_FALSE(leases.busy().value());
}

TEST_F(RoomLeasesTest, TheHolderHearsTheRoomReconnectAndRestart) {
    auto lease = channelInRoom(QStringLiteral("v1"));
    std::vector<bool> reconnecting;
    int restarts = 0;
    Subscription a = lease->reconnecting().listen([&](bool on) { reconnecting.push_back(on); });
    Subscription b = lease->restarted().listen([&](std::monostate) { ++restarts; });
    controller.reconnecting.add(true);
    controller.reconnecting.add(false);
    controller.restartStream.add(std::monostate{});
    drain();
    EXPECT_EQ(reconnecting, std::vector<bool>({true, false}));
    EXPECT_EQ(restarts, 1);
}

TEST_F(RoomLeasesTest, AShareThatBrokeIsEndedByTheChannelHoldingTheRoom) {
    auto lease = channelInRoom(QStringLiteral("v1"));
    bool ended = false;
    Subscription watching = lease->localShareEnded().listen([&](std::monostate) { ended = true; });
    controller.shareFailures.add(QStringLiteral("the capture stopped"));
    drain();
    EXPECT_TRUE(ended);
}

TEST_F(RoomLeasesTest, AShareThatBrokeIsEndedByTheCallHoldingTheRoom) {
    auto lease = leases.joinCall(QStringLiteral("call-1"), QStringLiteral("conv-1"), leasesTestSeed('a'));
    tokens.answer(QStringLiteral("call:conv-1"));
    drain();
    controller.answerJoin();
    drain();
    bool ended = false;
    Subscription watching = lease->localShareEnded().listen([&](std::monostate) { ended = true; });
    controller.shareFailures.add(QStringLiteral("the capture stopped"));
    drain();
    EXPECT_TRUE(ended);
}

TEST_F(RoomLeasesTest, ACallHoldsTheRoomOnlyFromItsJoinUntilItLosesIt) {
    auto first = leases.joinCall(QStringLiteral("call-1"), QStringLiteral("conv-1"), leasesTestSeed('a'));
    drain();
    EXPECT_FALSE(leases.holdsRoom(*first)) << "waiting for its token";
    tokens.answer(QStringLiteral("call:conv-1"));
    drain();
    EXPECT_FALSE(leases.holdsRoom(*first)) << "joining";
    controller.answerJoin();
    drain();
    EXPECT_TRUE(leases.holdsRoom(*first)) << "in its room";

    auto second = leases.joinCall(QStringLiteral("call-2"), QStringLiteral("conv-2"), leasesTestSeed('b'));
    tokens.answer(QStringLiteral("call:conv-2"));
    drain();
    controller.answerJoin();
    drain();
    EXPECT_FALSE(leases.holdsRoom(*first)) << "taken by another call";
    EXPECT_TRUE(leases.holdsRoom(*second)) << "the call that took it";

    auto releasing = second->release();
    drain();
    EXPECT_FALSE(leases.holdsRoom(*second)) << "released";
}

TEST_F(RoomLeasesTest, TheCallSeesHowManyOthersAreInItsRoom) {
    auto lease = leases.joinCall(QStringLiteral("call-1"), QStringLiteral("conv-1"), leasesTestSeed('a'));
    std::vector<int> seen;
    Subscription watching = leases.watchPresence(QStringLiteral("call-1"), [&](int others) { seen.push_back(others); });
    Subscription other = leases.watchPresence(QStringLiteral("call-2"), [&](int) { seen.push_back(-1); });
    tokens.answer(QStringLiteral("call:conv-1"));
    drain();
    controller.answerJoin();
    drain();
    calls::RoomPresence presence;
    presence.participants.push_back(calls::RoomParticipant{QStringLiteral("bob:7")});
    controller.presenceStream.add(presence);
    controller.presenceStream.add(calls::RoomPresence{});
    drain();
    EXPECT_EQ(seen, std::vector<int>({1, 0}));
}

TEST_F(RoomLeasesTest, MuteAndTheTalkGateReachTheRoomOnlyThroughItsHolder) {
    auto lease = channelInRoom(QStringLiteral("v1"));
    bool answer = false;
    [](std::shared_ptr<calls::ChannelLease> lease, bool& answer) -> QCoro::Task<> {
        answer = co_await lease->setMuted(true);
    }(lease, answer);
    drain();
    EXPECT_TRUE(answer);
    EXPECT_TRUE(controller.mutedNow);
    leases.setTalkGate(false);
    EXPECT_FALSE(controller.gateOpen);
}

TEST_F(RoomLeasesTest, PerUserVolumesReachTheRoomOnlyWhileTheLeaseHoldsIt) {
    calls::RoomParticipant bob{QStringLiteral("bob:7")};
    bob.hasAudio = true;
    controller.presenceNow.participants = {bob};
    auto setVolume = [](std::shared_ptr<calls::ChannelLease> lease, QString user, double volume,
                        std::optional<std::set<QString>>& took) -> QCoro::Task<> {
        took = co_await lease->volumeView().setParticipantVolume(std::move(user), volume);
    };

    auto lease = channel(QStringLiteral("v1"));
    std::optional<std::set<QString>> took;
    setVolume(lease, QStringLiteral("bob"), 0.5, took);
    drain();
    EXPECT_EQ(took, std::set<QString>{}) << "before the room is up";

    tokens.answer(QStringLiteral("channel:v1"));
    drain();
    controller.answerJoin();
    drain();
    controller.log.clear();
    setVolume(lease, QStringLiteral("bob"), 0.5, took);
    drain();
    EXPECT_EQ(took, std::set<QString>{QStringLiteral("bob:7")});
    EXPECT_EQ(controller.log, QStringList({"volume bob 0.5"}));

    auto release = lease->release();
    drain();
    controller.log.clear();
    setVolume(lease, QStringLiteral("bob"), 0.5, took);
    drain();
    EXPECT_EQ(took, std::set<QString>{}) << "after the release";
    EXPECT_EQ(controller.log, QStringList());
}

TEST_F(RoomLeasesTest, AChosenDeviceIsStoredAndMovesTheRoomHeldNow) {
    struct Row {
        const char* what;
        bool inRoom;
        bool speaker;
        bool takes;
        bool fails;
        calls::ChoiceOutcome outcome;
        QStringList asked;
    };
    using enum calls::ChoiceOutcome;
    const std::vector<Row> rows{
        {"no room: a microphone", false, false, true, false, onlyRemembered, {}},
        {"no room: a speaker", false, true, true, false, onlyRemembered, {}},
        {"a microphone that moved", true, false, true, false, moved, {"move microphone dev-1"}},
        {"a speaker that moved", true, true, true, false, moved, {"move speaker dev-1"}},
        {"a room with no microphone", true, false, false, false, onlyRemembered, {"move microphone dev-1"}},
        {"a speaker that would not take", true, true, true, true, wouldNotTake, {"move speaker dev-1"}},
    };
    // The rows without a room come first; the others share one room.
    std::shared_ptr<calls::ChannelLease> lease;
    for (const Row& row : rows) {
        if (row.inRoom && !lease) lease = channelInRoom(QStringLiteral("v1"));
        auto forgetting = row.speaker ? speaker.setDeviceId(std::nullopt) : microphone.setDeviceId(std::nullopt);
        drain();
        controller.log.clear();
        controller.moveTakes = row.takes;
        controller.moveFails = row.fails;
        std::optional<calls::ChoiceOutcome> outcome;
        const calls::DeviceChoice choice = row.speaker
                                               ? calls::DeviceChoice(calls::SpeakerChoice{QStringLiteral("dev-1")})
                                               : calls::DeviceChoice(calls::MicrophoneChoice{QStringLiteral("dev-1")});
        [](RoomLeases& leases, calls::DeviceChoice choice,
           std::optional<calls::ChoiceOutcome>& outcome) -> QCoro::Task<> {
            outcome = co_await leases.choose(std::move(choice));
        }(leases, choice, outcome);
        drain();
        EXPECT_EQ(outcome, row.outcome) << row.what;
        EXPECT_EQ(controller.log, row.asked) << row.what;
        EXPECT_EQ(row.speaker ? speaker.deviceId() : microphone.deviceId(), QStringLiteral("dev-1"))
            << row.what << ": stored whatever the room did";
    }
}

TEST_F(RoomLeasesTest, TheRoomJoinsWithTheStoredDevices) {
    [](ChosenMicrophoneService& microphone, ChosenSpeakerService& speaker) -> QCoro::Task<> {
        co_await microphone.setDeviceId(QStringLiteral("mic-2"));
        co_await speaker.setDeviceId(QStringLiteral("ear-3"));
    }(microphone, speaker);
    drain();
    channelInRoom(QStringLiteral("v1"));
    EXPECT_EQ(controller.devicesAtJoin, std::make_pair(std::optional<QString>(QStringLiteral("mic-2")),
                                                       std::optional<QString>(QStringLiteral("ear-3"))));
}

}  // namespace

TEST_F(RoomLeasesTest, TheCameraVerbsReachTheRoomOnlyThroughTheLeaseHoldingIt) {
    // What a verb did: its error, if any.
    const auto leasesTestRun = [this](std::function<QCoro::Task<void>()> verb) {
        auto error = std::make_shared<std::optional<QString>>();
        [](std::function<QCoro::Task<void>()> verb, std::shared_ptr<std::optional<QString>> error) -> QCoro::Task<> {
            try {
                co_await verb();
            } catch (const calls::LeaseEnded&) {
                *error = QStringLiteral("lease ended");
            } catch (const std::exception& e) {
                *error = QString::fromUtf8(e.what());
            }
        }(std::move(verb), error);
        drain();
        return *error;
    };
    const QString call = QStringLiteral("call-1");
    auto callLease = leases.joinCall(call, QStringLiteral("conv-1"), leasesTestSeed('a'));
    drain();
    // Before its room is up the call's camera is refused, and nothing reaches the room.
    EXPECT_EQ(leasesTestRun([&] { return leases.startCamera(call); }),
              QStringLiteral("the room is not this lease's yet"));
    tokens.answer(QStringLiteral("call:conv-1"));
    drain();
    controller.answerJoin();
    drain();

    struct Case {
        const char* name;
        std::function<QCoro::Task<void>()> verb;
        std::optional<QString> error;
        QStringList reached;
    };
    const Case callCases[] = {
        {"on", [&] { return leases.startCamera(call); }, std::nullopt, {QStringLiteral("camera on default")}},
        {"off", [&] { return leases.stopCamera(call); }, std::nullopt, {QStringLiteral("camera off")}},
        {"on for another call",
         [&] { return leases.startCamera(QStringLiteral("call-2")); },
         QStringLiteral("the room is not this call's"),
         {}},
        {"off for another call", [&] { return leases.stopCamera(QStringLiteral("call-2")); }, std::nullopt, {}},
    };
    for (const Case& c : callCases) {
        SCOPED_TRACE(c.name);
        controller.log.clear();
        EXPECT_EQ(leasesTestRun(c.verb), c.error);
        EXPECT_EQ(controller.log, c.reached);
    }

    // The call leaves and a voice channel takes the room: its camera verbs
    // reach it, the call's no longer do.
    EXPECT_EQ(leasesTestRun([&] { return callLease->release(); }), std::nullopt);
    auto channelLease = channelInRoom(QStringLiteral("v1"));
    const Case channelCases[] = {
        {"channel on",
         [&] { return channelLease->startCamera(); },
         std::nullopt,
         {QStringLiteral("camera on default")}},
        {"channel off", [&] { return channelLease->stopCamera(); }, std::nullopt, {QStringLiteral("camera off")}},
        {"the call's on", [&] { return leases.startCamera(call); }, QStringLiteral("the room is not this call's"), {}},
        {"the call's off", [&] { return leases.stopCamera(call); }, std::nullopt, {}},
    };
    for (const Case& c : channelCases) {
        SCOPED_TRACE(c.name);
        controller.log.clear();
        EXPECT_EQ(leasesTestRun(c.verb), c.error);
        EXPECT_EQ(controller.log, c.reached);
    }
}
