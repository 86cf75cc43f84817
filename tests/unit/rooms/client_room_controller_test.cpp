// The room controller over a scripted media-room client, on the manual
// clock: the join bound, the room's endings, the reconnect grace, the own
// microphone and what a voice channel's room admits.
#include "core/rooms/client_room_controller.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

using namespace kavru;
using namespace kavru::rooms;

namespace {

// The literal is 32 characters plus a terminator; the explicit length leaves the terminator out,
// which gives exactly the 32 bytes a frame key must have.
SecureBytes controllerTestKey() {
    return SecureBytes(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("0123456789abcdef0123456789abcdef"), 32));
}

// The state shared by a test and the fake link: the test sets what the room looks like and reads
// back what the controller asked for. The links only refer to it, so it must outlive them. The
// handler is null until a link is opened, and it stays set after a leave, which lets tests play
// messages that come too late.
struct ControllerTestScript {
    media_room::RoomClientHandler* handler = nullptr;
    QStringList log;
    std::vector<RoomLinkPeer> peers;
    std::map<std::string, bool> subscribed;
    std::map<std::string, double> volumes;
    // Empty until the link is told either way, so a test can tell a missing call from a call with
    // false.
    std::optional<bool> muted;
    bool autoSubscribe = false;
    bool refuseKey = false;
    // Whether the link has a microphone and a speaker to move, and the
    // moves it was asked for, unanswered.
    bool hasDevices = true;
    // The callbacks are kept, not called, so a test decides when and how a move is answered, or
    // drops them to leave it unanswered.
    std::vector<media_room::DeviceMoved> moves;
};

class ControllerTestLink final : public RoomLink {
public:
    explicit ControllerTestLink(ControllerTestScript& script) : script_(script) {}
    // Writes a device line only for a device that was given, so a join without choices logs just
    // "connect" and the token.
    void connect(const RoomAddress& address, bool autoSubscribe, std::optional<QString> microphoneId,
                 std::optional<QString> speakerId) override {
        script_.autoSubscribe = autoSubscribe;
        script_.log.push_back(QStringLiteral("connect ") + address.token);
        if (microphoneId) script_.log.push_back(QStringLiteral("microphone ") + *microphoneId);
        if (speakerId) script_.log.push_back(QStringLiteral("speaker ") + *speakerId);
    }
    bool switchMicrophone(const std::optional<QString>& deviceId, media_room::DeviceMoved done) override {
        return move(QStringLiteral("move microphone "), deviceId, std::move(done));
    }
    bool switchSpeaker(const std::optional<QString>& deviceId, media_room::DeviceMoved done) override {
        return move(QStringLiteral("move speaker "), deviceId, std::move(done));
    }
    void leave() override { script_.log.push_back(QStringLiteral("leave")); }
    void setOwnKey(const SecureBytes&, int keyIndex, const std::string& identity) override {
        // Thrown straight into the controller's join, to show how a refusal by the client itself
        // reaches the caller.
        if (script_.refuseKey) throw std::invalid_argument("a frame key is 32 bytes long");
        script_.log.push_back(QStringLiteral("own key %1 %2").arg(QString::fromStdString(identity)).arg(keyIndex));
    }
    void setRemoteKey(const SecureBytes&, int, const std::string&) override {}
    void setMuted(bool muted) override { script_.muted = muted; }
    void setSubscribed(const std::string& trackSid, bool subscribed) override {
        // Keeps the last request per track, so tests compare the state reached and not the number
        // of calls.
        script_.subscribed[trackSid] = subscribed;
    }
    void setPlaybackVolume(const std::string& identity, double volume) override { script_.volumes[identity] = volume; }
    void setAttributes(const std::map<std::string, std::string>& attributes) override {
        for (const auto& [name, value] : attributes)
            script_.log.push_back(QString::fromStdString("attribute " + name + "=" + value));
    }
    std::vector<RoomLinkPeer> peers() const override { return script_.peers; }
    void startCamera(const std::optional<QString>& deviceId) override {
        script_.log.push_back(QStringLiteral("camera on ") + deviceId.value_or(QStringLiteral("default")));
    }
    void stopCamera() override { script_.log.push_back(QStringLiteral("camera off")); }

private:
    // False means that there is nothing to move: no line is logged and the callback is dropped
    // uncalled. True promises an answer later, through the stored callback.
    bool move(const QString& what, const std::optional<QString>& deviceId, media_room::DeviceMoved done) {
        if (!script_.hasDevices) return false;
        script_.log.push_back(what + deviceId.value_or(QStringLiteral("default")));
        script_.moves.push_back(std::move(done));
        return true;
    }

    ControllerTestScript& script_;
};

class ControllerTestLinks final : public RoomLinks {
public:
    explicit ControllerTestLinks(ControllerTestScript& script) : script_(script) {}
    // A new link points the script at its own handler but goes on writing to the same log, so
    // tests with several joins clear the log or look at its last line.
    std::unique_ptr<RoomLink> open(media_room::RoomClientHandler& handler) override {
        script_.handler = &handler;
        return std::make_unique<ControllerTestLink>(script_);
    }

private:
    ControllerTestScript& script_;
};

// Two fields, because a join can end without an error and still not be in a room; an empty error
// means something only once done is true.
struct ControllerTestJoin {
    bool done = false;
    QString error;
};

class ClientRoomControllerTest : public test::LoopTest {
protected:
    // Starts a join and returns while it is normally still waiting for the room. Without occupants
    // the link subscribes to tracks by itself; with them the controller decides track by track.
    std::shared_ptr<ControllerTestJoin> connect(std::optional<calls::OccupantKinds> occupants = std::nullopt) {
        RoomConnect request;
        request.address = RoomAddress{QStringLiteral("ws://room"), QStringLiteral("t1")};
        request.ownKey = controllerTestKey();
        request.keyIndex = 2;
        request.identity = QStringLiteral("alice:4");
        request.occupants = std::move(occupants);
        // Shared with the coroutine, which may finish after this function has returned.
        auto join = std::make_shared<ControllerTestJoin>();
        // The lambda captures nothing, because captures live in the lambda object, a temporary
        // that is gone once the coroutine suspends. Parameters are copied or moved into the
        // coroutine's frame; the controller goes by reference and is owned by the fixture.
        [](ClientRoomController& controller, RoomConnect request,
           std::shared_ptr<ControllerTestJoin> join) -> QCoro::Task<> {
            try {
                co_await controller.connect(std::move(request));
            } catch (const std::exception& error) {
                join->error = QString::fromUtf8(error.what());
            }
            join->done = true;
        }(controller, std::move(request), join);
        drain();
        return join;
    }

    // Goes the whole way into a room: connect opens the link and so sets the handler, then the
    // handler says that the room is reached. A failed ASSERT returns from this helper only, not
    // from the test that called it.
    void connectAndArrive(std::optional<calls::OccupantKinds> occupants = std::nullopt) {
        auto join = connect(std::move(occupants));
        script.handler->onConnected();
        drain();
        ASSERT_TRUE(join->done);
        ASSERT_TRUE(controller.connected());
    }

    // The order matters: the links refer to the script and the controller to the links, and
    // members are destroyed in reverse, so the controller goes while both are still there.
    ControllerTestScript script;
    ControllerTestLinks links{script};
    ClientRoomController controller{links, clock};
};

TEST_F(ClientRoomControllerTest, AJoinIsInItsRoomOnceTheRoomSaysSoWithTheOwnKeySetBefore) {
    auto join = connect();
    EXPECT_FALSE(join->done);
    // Comparing the whole log pins the order too: the own key with its index 2 is set before the
    // connection is asked for.
    EXPECT_EQ(script.log, QStringList({"own key alice:4 2", "connect t1"}));
    EXPECT_TRUE(script.autoSubscribe);
    script.handler->onConnected();
    drain();
    EXPECT_TRUE(join->done);
    EXPECT_EQ(join->error, QString());
    EXPECT_TRUE(controller.connected());
}

TEST_F(ClientRoomControllerTest, AJoinThatIsNotInItsRoomWithinFifteenSecondsFails) {
    auto join = connect();
    // One millisecond short of the bound; the next advance lands exactly on 15,000, where the join
    // has to fail.
    clock.advance(14'999);
    drain();
    EXPECT_FALSE(join->done);
    clock.advance(1);
    drain();
    EXPECT_TRUE(join->done);
    EXPECT_EQ(join->error, QStringLiteral("the room did not connect"));
    EXPECT_FALSE(controller.connected());
    // A join that ran out of time also leaves the link, so no half-open connection stays behind.
    EXPECT_EQ(script.log.back(), QStringLiteral("leave"));
    // A late arrival changes nothing; the next join starts afresh.
    script.handler->onConnected();
    drain();
    EXPECT_FALSE(controller.connected());
    auto again = connect();
    EXPECT_EQ(script.log.back(), QStringLiteral("connect t1"));
}

TEST_F(ClientRoomControllerTest, AJoinTheRoomRefusesFailsWithWhatTheRoomSaid) {
    struct Case {
        const char* name;
        std::function<void(media_room::RoomClientHandler&)> say;
        QString error;
    };
    const std::vector<Case> cases = {
        {"the connection is refused",
         [](media_room::RoomClientHandler& h) { h.onLost("the room refused the connection: 401"); },
         "the room refused the connection: 401"},
        {"the room ends the join",
         [](media_room::RoomClientHandler& h) { h.onEnded(media_room::RoomEnding::roomDeleted); },
         "the room ended the join"},
    };
    // The rows share one controller, so the second also shows that a refused join leaves it ready
    // for another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto join = connect();
        c.say(*script.handler);
        drain();
        EXPECT_TRUE(join->done);
        EXPECT_EQ(join->error, c.error);
        EXPECT_FALSE(controller.connected());
        // No bound fires for a join already over.
        clock.advance(20'000);
        drain();
    }
}

TEST_F(ClientRoomControllerTest, AJoinTheClientRefusesFailsAndTheNextJoinStartsAfresh) {
    script.refuseKey = true;
    auto refused = connect();
    // Done although no handler call was made: the error thrown while setting the key ends the join
    // at once, and its text comes through unchanged.
    EXPECT_TRUE(refused->done);
    EXPECT_EQ(refused->error, QStringLiteral("a frame key is 32 bytes long"));
    EXPECT_FALSE(controller.connected());
    script.refuseKey = false;
    script.log.clear();
    auto again = connect();
    EXPECT_FALSE(again->done);
    EXPECT_EQ(script.log, QStringList({"own key alice:4 2", "connect t1"}));
}

TEST_F(ClientRoomControllerTest, ADisconnectDuringTheJoinEndsItWithoutAnErrorOrARoom) {
    auto join = connect();
    // Called while connect is still waiting. The join then returns normally, so a caller has to
    // ask connected() afterwards; a return without an error does not prove that the room was
    // reached.
    auto leaving = controller.disconnect();
    drain();
    EXPECT_TRUE(join->done);
    EXPECT_EQ(join->error, QString());
    EXPECT_FALSE(controller.connected());
    EXPECT_EQ(script.log.back(), QStringLiteral("leave"));
}

TEST_F(ClientRoomControllerTest, TheRoomsEndingsAndLossesArePublishedOnlyOnceInTheRoom) {
    std::vector<calls::RoomEnding> endings;
    int lost = 0;
    Subscription a = controller.roomEndings().listen([&](calls::RoomEnding e) { endings.push_back(e); });
    Subscription b = controller.mediaLost().listen([&](std::monostate) { ++lost; });
    connectAndArrive();
    // Two endings in a row are both published, in order, translated from the client's enum to the
    // calls one. The loss that follows goes out on its own stream.
    script.handler->onEnded(media_room::RoomEnding::ejected);
    script.handler->onEnded(media_room::RoomEnding::roomDeleted);
    script.handler->onLost("the room connection closed");
    drain();
    EXPECT_EQ(endings, std::vector<calls::RoomEnding>({calls::RoomEnding::ejected, calls::RoomEnding::roomDeleted}));
    EXPECT_EQ(lost, 1);
    auto leaving = controller.disconnect();
    drain();
    // The handler is still reachable after the leave, but the count stays at 1: a loss reported
    // after leaving is not news.
    script.handler->onLost("late");
    drain();
    EXPECT_EQ(lost, 1);
}

TEST_F(ClientRoomControllerTest, ReconnectAttemptsDoNotExtendTheThirtySecondGrace) {
    std::vector<bool> reconnecting;
    int lost = 0;
    Subscription a = controller.reconnectingChanges().listen([&](bool on) { reconnecting.push_back(on); });
    Subscription b = controller.mediaLost().listen([&](std::monostate) { ++lost; });
    connectAndArrive();
    // The grace starts here, at 0. The restart at 20,000 must not begin it anew: 20,000 + 9,999 is
    // still inside, and one millisecond more reaches 30,000. A fresh start would move the end to
    // 50,000.
    script.handler->onResuming();
    clock.advance(20'000);
    script.handler->onRestarting();
    clock.advance(9'999);
    drain();
    EXPECT_EQ(lost, 0);
    clock.advance(1);
    drain();
    EXPECT_EQ(lost, 1);
    // Two signals of trouble give a single true, and giving up gives the false, so listeners see
    // changes and not attempts.
    EXPECT_EQ(reconnecting, std::vector<bool>({true, false}));
    EXPECT_FALSE(controller.connected());
    EXPECT_EQ(script.log.back(), QStringLiteral("leave"));
}

TEST_F(ClientRoomControllerTest, OnlyAComebackFromScratchIsARestart) {
    int restarts = 0;
    int lost = 0;
    Subscription a = controller.restarts().listen([&](std::monostate) { ++restarts; });
    Subscription b = controller.mediaLost().listen([&](std::monostate) { ++lost; });
    connectAndArrive();
    controller.setDeafened(true);
    // Drops the lines of the join and of the deafening itself, so the two that remain come from
    // the two comebacks.
    script.log.clear();
    script.handler->onResuming();
    script.handler->onResumed();
    drain();
    EXPECT_EQ(restarts, 0);
    script.handler->onRestarting();
    script.handler->onRestarted();
    drain();
    EXPECT_EQ(restarts, 1);
    // The deafen mark is written again after either.
    EXPECT_EQ(script.log, QStringList({"attribute deafened=true", "attribute deafened=true"}));
    // Twice the grace passes without a loss, so a comeback has to stop the running timer.
    clock.advance(60'000);
    drain();
    EXPECT_EQ(lost, 0);
}

TEST_F(ClientRoomControllerTest, TheMicrophoneGoesOutOnlyUnmutedWithTheTalkGateOpen) {
    struct Case {
        bool muted;
        bool gateOpen;
        bool silent;
    };
    // The whole truth table: the link is silent when the user is muted or the gate is closed, and
    // sends only for not muted with the gate open.
    const std::vector<Case> cases = {
        {false, true, false}, {true, true, true}, {false, false, true}, {true, false, true}};
    connectAndArrive();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "muted " << c.muted << ", gate open " << c.gateOpen);
        controller.setMuted(c.muted);
        controller.setTalkGate(c.gateOpen);
        // The script's value is optional and an empty one equals neither true nor false, so this
        // also fails if the link was never told.
        EXPECT_EQ(script.muted, c.silent);
        // Reports the user's own choice, not what the link does: with the gate closed and no mute,
        // the link is silent while this stays false.
        EXPECT_EQ(controller.muted(), c.muted);
    }
}

TEST_F(ClientRoomControllerTest, AVoiceChannelsRoomAdmitsTheTracksOfItsOccupantsOnly) {
    // The peers are there before the room is reached, so the arrival itself has to sort out the
    // tracks already present.
    script.peers = {
        RoomLinkPeer{"bob:7", {}, {RoomLinkTrack{"TR_bob_mic", true, true, false}}},
        RoomLinkPeer{"eve:2", {}, {RoomLinkTrack{"TR_eve_mic", true, true, false}}},
    };
    // Occupants are listed by user, while peers carry a device as well: "bob" lets in the track of
    // "bob:7".
    auto join = connect(calls::OccupantKinds{{QStringLiteral("alice"), QStringLiteral("bob")}, {}});
    EXPECT_FALSE(script.autoSubscribe);
    script.handler->onConnected();
    drain();
    EXPECT_EQ(script.subscribed, (std::map<std::string, bool>{{"TR_bob_mic", true}, {"TR_eve_mic", false}}));

    // A new list works both ways and at once: eve's track is switched on and bob's, no longer
    // listed, is switched off.
    controller.admit(calls::OccupantKinds{{QStringLiteral("alice"), QStringLiteral("eve")}, {}});
    EXPECT_EQ(script.subscribed, (std::map<std::string, bool>{{"TR_bob_mic", false}, {"TR_eve_mic", true}}));

    // Deafened, nothing is heard; undeafened, the occupants again.
    controller.setDeafened(true);
    EXPECT_EQ(script.subscribed, (std::map<std::string, bool>{{"TR_bob_mic", false}, {"TR_eve_mic", false}}));
    // The list of occupants survives the deafening; lifting it brings back eve and not bob, as the
    // last admit said.
    controller.setDeafened(false);
    EXPECT_EQ(script.subscribed, (std::map<std::string, bool>{{"TR_bob_mic", false}, {"TR_eve_mic", true}}));
}

TEST_F(ClientRoomControllerTest, ThePresenceFollowsTheRoom) {
    std::vector<calls::RoomPresence> seen;
    Subscription a = controller.presenceChanges().listen([&](const calls::RoomPresence& p) { seen.push_back(p); });
    connectAndArrive();
    // Changing the script alone tells the controller nothing; the handler call below makes it read
    // the peers again.
    script.peers = {
        RoomLinkPeer{"bob:7",
                     {{"deafened", "true"}},
                     {RoomLinkTrack{"TR_mic", true, true, true}, RoomLinkTrack{"TR_cam", false, true, false}}}};
    script.handler->onPeersChanged();
    // The empty identity stands for the local user and turns into the presence's own speaking
    // flag, not into a participant.
    script.handler->onSpeakersChanged({"bob:7", ""});
    drain();
    const calls::RoomParticipant bob{QStringLiteral("bob:7"), false, true, true, true, true};
    calls::RoomParticipant bobSpeaking = bob;
    bobSpeaking.speaking = true;
    // Exactly two presences, one for the changed peers and one for the speakers; arriving in the
    // empty room published none.
    EXPECT_EQ(seen, std::vector<calls::RoomPresence>(
                        {calls::RoomPresence{{bob}, false}, calls::RoomPresence{{bobSpeaking}, true}}));
    auto leaving = controller.disconnect();
    drain();
    EXPECT_EQ(controller.presence(), calls::RoomPresence{});
}

TEST_F(ClientRoomControllerTest, ASpeakerStaysLitForTheHoldAfterTheRoomStopsReportingIt) {
    connectAndArrive();
    script.peers = {RoomLinkPeer{"bob:7", {}, {RoomLinkTrack{"TR_mic", true, true, false}}},
                    RoomLinkPeer{"eve:1", {}, {RoomLinkTrack{"TR_cam", false, true, false}}}};
    script.handler->onPeersChanged();
    script.handler->onSpeakersChanged({"bob:7", "eve:1", ""});
    drain();
    // Lists who counts as speaking right now, participants first and the local user last as "me".
    auto lit = [&] {
        QStringList speaking;
        for (const calls::RoomParticipant& p : controller.presence().participants)
            if (p.speaking) speaking.push_back(p.identity);
        if (controller.presence().localSpeaking) speaking.push_back(QStringLiteral("me"));
        return speaking;
    };
    // A participant without a microphone never speaks.
    EXPECT_EQ(lit(), QStringList({"bob:7", "me"}));
    // Nobody is reported any more, and the hold runs from here: both stay lit up to one
    // millisecond before its end and go dark exactly at it.
    script.handler->onSpeakersChanged({});
    drain();
    clock.advance(calls::SpeakingHold::kHoldMs - 1);
    EXPECT_EQ(lit(), QStringList({"bob:7", "me"}));
    clock.advance(1);
    EXPECT_EQ(lit(), QStringList());

    // A room that goes away takes the held speakers with it at once.
    script.handler->onSpeakersChanged({"bob:7"});
    drain();
    auto leaving = controller.disconnect();
    drain();
    EXPECT_EQ(controller.presence(), calls::RoomPresence{});
    // Lets the hold of the speaker who was lit at the leave run out; its end must not put anything
    // back into the empty presence.
    clock.advance(calls::SpeakingHold::kHoldMs);
    EXPECT_EQ(controller.presence(), calls::RoomPresence{});
}

TEST_F(ClientRoomControllerTest, AUsersVolumeReachesTheSoundOfEachOfItsDevicesHeardHere) {
    // With a list of occupants only bob and eve are let through, which is what makes mallory's row
    // below come out empty.
    connectAndArrive({calls::OccupantKinds{{QStringLiteral("bob"), QStringLiteral("eve")}, {}}});
    script.peers = {RoomLinkPeer{"bob:7", {}, {RoomLinkTrack{"TR_mic7", true, true, false}}},
                    RoomLinkPeer{"bob:8", {}, {RoomLinkTrack{"TR_mic8", true, true, false}}},
                    RoomLinkPeer{"bob:9", {}, {RoomLinkTrack{"TR_cam9", false, true, false}}},
                    RoomLinkPeer{"eve:1", {}, {RoomLinkTrack{"TR_mic1", true, true, false}}},
                    RoomLinkPeer{"mallory:2", {}, {RoomLinkTrack{"TR_mic2", true, true, false}}}};
    script.handler->onPeersChanged();
    drain();
    // The volume is held between 0 and 4: 9.0 reaches the link as 4.0 and -1.0 as 0.0. The answer
    // names the devices that took it; bob:9 has only a camera and is left out.
    struct Case {
        const char* name;
        QString user;
        double volume;
        std::set<QString> took;
        std::map<std::string, double> volumes;
    };
    const std::vector<Case> cases = {
        {"every device with a microphone", "bob", 0.5, {"bob:7", "bob:8"}, {{"bob:7", 0.5}, {"bob:8", 0.5}}},
        {"at most four times", "eve", 9.0, {"eve:1"}, {{"eve:1", 4.0}}},
        {"never below silence", "eve", -1.0, {"eve:1"}, {{"eve:1", 0.0}}},
        {"someone whose sound is not let through", "mallory", 0.5, {}, {}},
        {"someone not in the room", "zed", 0.5, {}, {}},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so volumes set for an earlier user do not show up in the
        // comparison.
        script.volumes.clear();
        EXPECT_EQ(controller.setParticipantVolume(c.user, c.volume), c.took) << c.name;
        EXPECT_EQ(script.volumes, c.volumes) << c.name;
    }
    // Deafened, nobody is heard.
    controller.setDeafened(true);
    script.volumes.clear();
    EXPECT_EQ(controller.setParticipantVolume(QStringLiteral("bob"), 0.5), std::set<QString>{});
}

// How a device move of the controller settled, if it did.
struct ControllerTestMove {
    // Once done is true there are three outcomes: moved, not moved without an error because there
    // was nothing to move, or an error text.
    bool done = false;
    bool moved = false;
    QString error;
};

// The task is moved into the coroutine's frame and so lives until it settles, while the shared
// result can be read before and after. An exception leaves moved false and fills error; done is
// set either way.
std::shared_ptr<ControllerTestMove> controllerTestMove(QCoro::Task<bool> moving) {
    auto move = std::make_shared<ControllerTestMove>();
    [](QCoro::Task<bool> moving, std::shared_ptr<ControllerTestMove> move) -> QCoro::Task<> {
        try {
            move->moved = co_await std::move(moving);
        } catch (const std::exception& error) {
            move->error = QString::fromUtf8(error.what());
        }
        move->done = true;
    }(std::move(moving), move);
    return move;
}

TEST_F(ClientRoomControllerTest, TheJoinTakesBothChosenDevices) {
    // No key index is given, and the log shows the default 0.
    RoomConnect request;
    request.address = RoomAddress{QStringLiteral("ws://room"), QStringLiteral("t1")};
    request.ownKey = controllerTestKey();
    request.identity = QStringLiteral("alice:4");
    request.microphoneId = QStringLiteral("mic-2");
    request.speakerId = QStringLiteral("ear-3");
    // The room never answers here, so the join stays open; the test looks only at what the link
    // was asked for.
    [](ClientRoomController& controller, RoomConnect request) -> QCoro::Task<> {
        co_await controller.connect(std::move(request));
    }(controller, std::move(request));
    drain();
    EXPECT_EQ(script.log, QStringList({"own key alice:4 0", "connect t1", "microphone mic-2", "speaker ear-3"}));
}

TEST_F(ClientRoomControllerTest, ADeviceMovesInTheLiveRoomAndSaysWhetherItTook) {
    struct Row {
        const char* what;
        bool speaker;
        std::optional<QString> device;
        std::optional<std::string> answer;  // the link's error, none when it moved
        QString asked;
        bool moved;
        QString error;
    };
    // A missing device id means the default one, which the fake link logs as "default".
    const std::vector<Row> rows{
        {"a microphone that takes", false, QStringLiteral("mic-2"), std::nullopt, "move microphone mic-2", true, ""},
        {"the default speaker", true, std::nullopt, std::nullopt, "move speaker default", true, ""},
        {"a speaker that would not take", true, QStringLiteral("ear-3"), "the output ear-3 would not take",
         "move speaker ear-3", false, "the output ear-3 would not take"},
    };
    connectAndArrive();
    for (const Row& row : rows) {
        script.log.clear();
        auto move = controllerTestMove(row.speaker ? controller.switchSpeaker(row.device)
                                                   : controller.switchMicrophone(row.device));
        drain();
        // The link has accepted the move but not answered it, and the task must not settle on the
        // acceptance alone.
        EXPECT_FALSE(move->done) << row.what << ": waits for the room's answer";
        EXPECT_EQ(script.log, QStringList({row.asked})) << row.what;
        // Takes the callback out and leaves the list empty, so the next row finds only its own.
        // The size check makes sure that front() has something to give.
        auto answer = std::exchange(script.moves, {});
        ASSERT_EQ(answer.size(), 1u) << row.what;
        // An empty answer settles the task with true; a text makes it throw, and the same text
        // arrives as the error.
        answer.front()(row.answer);
        drain();
        EXPECT_TRUE(move->done) << row.what;
        EXPECT_EQ(move->moved, row.moved) << row.what;
        EXPECT_EQ(move->error, row.error) << row.what;
    }
}

TEST_F(ClientRoomControllerTest, NothingMovesOutsideARoomOrWhereTheRoomHasNoSuchDevice) {
    // No link was ever opened, so the task settles at once with false. That is not an error:
    // having nothing to move differs from a device that would not take.
    auto outside = controllerTestMove(controller.switchMicrophone(QStringLiteral("mic-2")));
    drain();
    EXPECT_TRUE(outside->done);
    EXPECT_FALSE(outside->moved);
    EXPECT_EQ(outside->error, QString());

    connectAndArrive();
    // Now the link itself says that it has no such device, and the caller sees the same quiet
    // false as outside a room.
    script.hasDevices = false;
    auto none = controllerTestMove(controller.switchSpeaker(QStringLiteral("ear-3")));
    drain();
    EXPECT_TRUE(none->done);
    EXPECT_FALSE(none->moved);
    EXPECT_EQ(none->error, QString());
}

TEST_F(ClientRoomControllerTest, AMoveTheRoomNeverAnswersEndsWhenTheRoomIsLeft) {
    connectAndArrive();
    auto move = controllerTestMove(controller.switchMicrophone(QStringLiteral("mic-2")));
    drain();
    // Leaves while the move is pending. The wait must end even though the callback is never
    // called, or its coroutine would hang for good.
    [](ClientRoomController& controller) -> QCoro::Task<> { co_await controller.disconnect(); }(controller);
    // The link goes with its unanswered moves.
    script.moves.clear();
    drain();
    EXPECT_TRUE(move->done);
    EXPECT_FALSE(move->moved);
    // Unlike a move asked for outside a room, one cut short reports an error; its wording is left
    // open.
    EXPECT_NE(move->error, QString());
}

TEST_F(ClientRoomControllerTest, TheCameraRunsInTheRoomOnlyAndGoesWithIt) {
    std::vector<QString> failures;
    Subscription watching = controller.cameraFailures().listen([&](const QString& why) { failures.push_back(why); });
    EXPECT_FALSE(controller.startCamera(std::nullopt)) << "outside a room";

    connectAndArrive();
    script.log.clear();
    EXPECT_TRUE(controller.startCamera(QStringLiteral("/dev/video2")));
    // Answers true but logs nothing: a camera already running stays on its device and is not
    // started again.
    EXPECT_TRUE(controller.startCamera(std::nullopt)) << "a camera already on";
    controller.stopCamera();
    // Stopping twice reaches the link once, as the single "camera off" line shows.
    controller.stopCamera();
    EXPECT_EQ(script.log, QStringList({"camera on /dev/video2", "camera off"}));

    // A camera that breaks is reported once, and the next one starts afresh.
    EXPECT_TRUE(controller.startCamera(std::nullopt));
    script.handler->onCameraFailed("the camera is busy");
    // By now the camera counts as off, so the repeated failure is not published again.
    script.handler->onCameraFailed("the camera is busy");
    drain();
    EXPECT_EQ(failures, std::vector<QString>({QStringLiteral("the camera is busy")}));
    script.log.clear();
    // Starts a real camera again, which shows that the failure cleared the running state. It is
    // left on for the disconnect that follows.
    EXPECT_TRUE(controller.startCamera(std::nullopt));
    EXPECT_EQ(script.log, QStringList({"camera on default"}));

    // Gone with the room: the next room starts without it.
    [](ClientRoomController& controller) -> QCoro::Task<> { co_await controller.disconnect(); }(controller);
    drain();
    connectAndArrive();
    script.log.clear();
    // Logs nothing, because the camera of the last room was not carried over; if it were still
    // counted as on, this would write "camera off" and the check below would fail.
    controller.stopCamera();
    EXPECT_TRUE(controller.startCamera(std::nullopt));
    EXPECT_EQ(script.log, QStringList({"camera on default"}));
}

}  // namespace
