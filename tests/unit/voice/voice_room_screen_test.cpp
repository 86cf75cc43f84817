/*
 * Drives the voice room screen and the speaking light with scripted sources and checks what they
 * expose: tiles, the page shown, the join request and the lit flag. A test changes a fake's data,
 * lets the fake announce it, drains the loop and reads the screen again. Many expectations depend
 * on whether the channel state says the user is inside the room, which the fixture's enter sets.
 */
#include "features/voice/speaking_light.h"
#include "features/voice/voice_room_screen.h"
#include "tests/fakes/calls/fake_room_video.h"
#include "tests/fakes/voice/voice_room_testbed.h"
#include "tests/support/loop_test.h"
#include "tests/unit/voice/voice_fakes.h"

#include <gtest/gtest.h>

namespace kavru::voice::test {
namespace {

// The set and the stream are independent: changing ids tells nobody, so a test has to change ids
// first and then add the user to changes.
class ScriptedMutedForMe final : public MutedForMeSource {
public:
    std::set<QString> mutedUserIds() const override { return ids; }
    Stream<QString>& mutedChanges() override { return changes; }
    std::set<QString> ids;
    Stream<QString> changes;
};

// An identity is a user id, a colon and a suffix. The expectations below match by the part before
// the colon, so "b:1" and "b:2" both stand for the user "b".
calls::RoomParticipant roomScreenParticipant(const char* identity, bool speaking, bool muted) {
    return calls::RoomParticipant{.identity = QString::fromUtf8(identity), .speaking = speaking, .muted = muted};
}

class VoiceRoomScreenTest : public kavru::test::LoopTest {
protected:
    // The order of people fixes the tile indexes used below: tile 0 is the own user, tile 1 is
    // "b".
    void SetUp() override {
        source.ownUser = QStringLiteral("me");
        occupants.people = {{.userId = QStringLiteral("me")}, {.userId = QStringLiteral("b")}};
    }
    // Builds a fresh state on each call, so anything a test had set in the old one, such as the
    // camera flag, is back at its default. The server id "s-state" differs from the one a view
    // passes, which lets the join test tell the two apart.
    void enter(VoiceChannelStatus status) {
        VoiceChannelState state;
        state.status = status;
        state.channelId = QStringLiteral("v1");
        state.serverId = QStringLiteral("s-state");
        state.serverName = QStringLiteral("Home");
        source.set(state);
        drain();
    }

    ScriptedRoomSource source;
    ScriptedRoomOccupants occupants;
    // Must stay above room, which is built from it; members are initialised in the order they are
    // declared.
    QStringList journal;
    VoiceFakeRoomView room{journal};
    ScriptedMutedForMe muted;
    calls::NoRoomVideo video;
};

TEST_F(VoiceRoomScreenTest, TheRoomsSpeakingAndTheMutedForMeReachTheTilesOnlyInside) {
    // The flag after the participants is the own user's speaking state. It is what lights tile 0
    // once inside, as "me" is not among the participants.
    room.current = {{roomScreenParticipant("b:1", true, false)}, true};
    muted.ids = {QStringLiteral("b")};
    VoiceRoomScreen screen({QStringLiteral("v1"), QStringLiteral("Lounge"), std::nullopt}, source, occupants, video,
                           &room, &muted);
    // The room already reports "b" as speaking, but outside the channel the tile stays dark. Being
    // muted for me does not wait for entering and shows at once.
    EXPECT_FALSE(screen.tiles()[1].isSpeaking);
    EXPECT_TRUE(screen.tiles()[1].mutedForMe);

    enter(VoiceChannelStatus::inChannel);
    EXPECT_TRUE(screen.tiles()[0].isSpeaking);
    // "b" is still in the muted set here, so muting someone for oneself does not darken their
    // tile.
    EXPECT_TRUE(screen.tiles()[1].isSpeaking);

    // The set is emptied before the change is announced, so a listener that reads the set again
    // finds the new content.
    muted.ids.clear();
    muted.changes.add(QStringLiteral("b"));
    room.show({{roomScreenParticipant("b:1", false, false)}, false});
    drain();
    EXPECT_FALSE(screen.tiles()[1].mutedForMe);
    EXPECT_FALSE(screen.tiles()[1].isSpeaking);
}

TEST_F(VoiceRoomScreenTest, WithoutPreferencesNobodyIsMutedForMe) {
    VoiceRoomScreen screen({QStringLiteral("v1"), QStringLiteral("Lounge"), std::nullopt}, source, occupants, video,
                           &room, nullptr);
    EXPECT_FALSE(screen.tiles()[1].mutedForMe);
}

TEST_F(VoiceRoomScreenTest, JoinTakesTheViewsServerElseTheStates) {
    struct Case {
        std::optional<QString> viewServer;
        QString expected;
    };
    // A server id given with the view wins over the one in the state; without it the state's
    // "s-state" is used.
    for (const auto& c : std::vector<Case>{{QStringLiteral("s-view"), QStringLiteral("join v1 s-view Lounge")},
                                           {std::nullopt, QStringLiteral("join v1 s-state Lounge")}}) {
        // The source is shared by both cases. Without clearing it, the first case's join would
        // still be in the list and the second comparison would fail.
        source.events.clear();
        enter(VoiceChannelStatus::lost);
        VoiceRoomScreen screen({QStringLiteral("v1"), QStringLiteral("Lounge"), c.viewServer}, source, occupants, video,
                               nullptr, nullptr);
        screen.join();
        EXPECT_EQ(source.events, QStringList{c.expected});
    }
}

TEST_F(VoiceRoomScreenTest, LeavingTheRoomReturnsToTheFirstPage) {
    // Adds 20 people to the fixture's two, which makes 22 tiles and so a second page to turn to.
    for (int i = 0; i < 20; ++i) occupants.people.push_back({.userId = QStringLiteral("p%1").arg(i)});
    enter(VoiceChannelStatus::inChannel);
    VoiceRoomScreen screen({QStringLiteral("v1"), QStringLiteral("Lounge"), std::nullopt}, source, occupants, video,
                           nullptr, nullptr);
    screen.nextPage();
    EXPECT_EQ(screen.pageShown(), 1);
    // The state goes out and back in before the page is read, so page 0 shows that the old page
    // was not kept for the next stay.
    enter(VoiceChannelStatus::out);
    enter(VoiceChannelStatus::inChannel);
    EXPECT_EQ(screen.pageShown(), 0);
}

TEST_F(VoiceRoomScreenTest, ATilesPictureIsItsTrackInsideTheRoom) {
    calls::test::FakeRoomVideo pictures;
    // The participant says the camera is on, but the fake holds no picture for "b:2" yet. The tile
    // must go by the picture and keep the avatar until one arrives.
    room.current = {{calls::RoomParticipant{.identity = QStringLiteral("b:2"), .onCamera = true}}, false};
    VoiceRoomScreen screen({QStringLiteral("v1"), QStringLiteral("Lounge"), std::nullopt}, source, occupants, pictures,
                           &room, nullptr);
    // Asks the screen for its tiles anew on each call, so the checks after a step see the result
    // of that step.
    const auto shown = [&](int tile, const char* key) {
        return screen.pageTiles()[tile].toMap().value(QString::fromLatin1(key));
    };
    struct Case {
        const char* name;
        std::function<void()> step;
        const char* ownPicture;
        const char* otherPicture;
    };
    // The steps build on one another and must run in this order. For "b" the picture goes from
    // avatar to camera to share, and the share wins although the camera's picture is still there.
    // The own tile changes in the last step alone.
    const std::vector<Case> cases = {
        {"outside", [] {}, "avatar", "avatar"},
        {"inside, the camera's picture not here yet", [&] { enter(VoiceChannelStatus::inChannel); }, "avatar",
         "avatar"},
        {"the camera's picture arrives", [&] { pictures.setCamera(QStringLiteral("b:2"), Qt::red); }, "avatar",
         "camera"},
        {"a share comes first", [&] { pictures.setShare(QStringLiteral("b:2"), Qt::blue); }, "avatar", "share"},
        {"the own camera",
         [&] {
             pictures.setLocalCamera(Qt::green);
             // Starts from a copy of the current state so that the user stays inside the channel
             // while the camera flag changes.
             VoiceChannelState state = source.state;
             state.camera.on = true;
             source.set(state);
         },
         "camera", "share"},
    };
    for (const auto& c : cases) {
        c.step();
        drain();
        EXPECT_EQ(shown(0, "picture").toString(), QString::fromLatin1(c.ownPicture)) << c.name;
        EXPECT_EQ(shown(1, "picture").toString(), QString::fromLatin1(c.otherPicture)) << c.name;
    }
    EXPECT_EQ(shown(0, "cameraTrack").value<QObject*>(), pictures.localCameraTrack());
    EXPECT_EQ(shown(0, "mirrored").toBool(), true);
    EXPECT_EQ(shown(1, "cameraTrack").value<QObject*>(), pictures.cameraTrack(QStringLiteral("b:2")));
    EXPECT_EQ(shown(1, "shareTrack").value<QObject*>(), pictures.shareTrack(QStringLiteral("b:2")));
    // Two null pointers would also pass the comparison above, so this makes sure there really is a
    // share track.
    EXPECT_NE(shown(1, "shareTrack").value<QObject*>(), nullptr);
}

TEST(SpeakingLit, SilencedDarkOwnFlagForSelfElseHeard) {
    // "b" is present twice, muted as "b:1" and unmuted as "b:2"; one unmuted speaker is enough to
    // light the user. "c" speaks only while muted and stays dark. "d" is not in the room. The own
    // user is judged by the final flag, not by a participant.
    const calls::RoomPresence presence{
        {roomScreenParticipant("b:1", true, true), roomScreenParticipant("b:2", true, false),
         roomScreenParticipant("c:1", true, true)},
        true};
    struct Case {
        const char* user;
        bool isSelf;
        bool silenced;
        bool lit;
    };
    // Being silenced beats both ways of being lit: "b" and "me" are lit without it and dark with
    // it.
    const std::vector<Case> cases = {
        {"b", false, false, true},  {"b", false, true, false}, {"c", false, false, false},
        {"d", false, false, false}, {"me", true, false, true}, {"me", true, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(speakingLit(presence, QString::fromUtf8(c.user), c.isSelf, c.silenced), c.lit) << c.user;
}

TEST_F(VoiceRoomScreenTest, TheLightFollowsTheRoomAndTheInputsAtOnce) {
    room.current = {{roomScreenParticipant("b:1", true, false)}, false};
    SpeakingLight light;
    light.setPerson(QStringLiteral("b"), false, true);
    light.setRoom(&room);
    EXPECT_FALSE(light.lit());
    // No drain follows, so a change of the inputs has to take effect within the call. News from
    // the room arrives by stream and does need one.
    light.setPerson(QStringLiteral("b"), false, false);
    EXPECT_TRUE(light.lit());
    room.show({{roomScreenParticipant("b:1", false, false)}, false});
    drain();
    EXPECT_FALSE(light.lit());
    // After the room is taken away the light must also stop listening to it: the next report has
    // "b" speaking and must change nothing.
    light.setRoom(nullptr);
    room.show({{roomScreenParticipant("b:1", true, false)}, false});
    drain();
    EXPECT_FALSE(light.lit());
}

}  // namespace
}  // namespace kavru::voice::test
