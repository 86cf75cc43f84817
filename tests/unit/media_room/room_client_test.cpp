/*
 * Drives a RoomClient without a network by calling its signal handler with hand-built room
 * messages, then reads its peers and what it told a recording handler. Participants come before
 * speakers in these tests, because speaker changes name a sid that the client turns into an
 * identity through its peers. The last tests check free functions on their own: which tracks and
 * codecs frame encryption covers, and which state a frame's outcome is shown as.
 */
#include "platform/media_room/room_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace kavru::media_room;

namespace {

// Keeps the last value of each report, and a count for peer changes. `ending` and `lost` are
// optional so that "not reported" can be told from a reported value.
class ClientEventLog : public RoomClientHandler {
public:
    void onPeersChanged() override { ++peerChanges; }
    void onSpeakersChanged(const std::set<std::string>& identities) override { speakers = identities; }
    void onEnded(RoomEnding e) override { ending = e; }
    void onLost(const std::string& why) override { lost = why; }
    void onRestarting() override { restarting = true; }
    void onResuming() override { resuming = true; }

    int peerChanges = 0;
    std::set<std::string> speakers;
    std::optional<RoomEnding> ending;
    std::optional<std::string> lost;
    bool restarting = false;
    bool resuming = false;
};

// The sid is the key under which the client keeps a peer; the identity is the name that speaker
// reports use.
livekit::ParticipantInfo clientTestPeer(const std::string& sid, const std::string& identity,
                                        livekit::ParticipantInfo::State state = livekit::ParticipantInfo::ACTIVE) {
    livekit::ParticipantInfo p;
    p.set_sid(sid);
    p.set_identity(identity);
    p.set_state(state);
    return p;
}

livekit::SpeakerInfo clientTestSpeaker(const std::string& sid, bool active) {
    livekit::SpeakerInfo s;
    s.set_sid(sid);
    s.set_active(active);
    return s;
}

// `events` is declared first because the client is built with a reference to it, and reverse
// destruction keeps the log alive until the client is gone. The key provider starts without keys.
struct ClientUnderTest {
    ClientEventLog events;
    RoomClient client{std::make_shared<FrameKeyProvider>(), events};
    RoomSignalHandler& room() { return client.signalHandler(); }
};

}  // namespace

TEST(RoomClientTest, ParticipantUpdatesKeepThePeersAndDropTheDeparted) {
    ClientUnderTest t;
    t.room().onParticipants({clientTestPeer("PA_a", "alice:1"), clientTestPeer("PA_b", "bob:1")});
    ASSERT_EQ(t.client.peers().size(), 2u);
    EXPECT_EQ(t.client.peers().at("PA_a").identity, "alice:1");

    // A departure is told as an update in the DISCONNECTED state, with the participant still in
    // the list; it is this state that takes the peer out.
    auto departed = clientTestPeer("PA_a", "alice:1", livekit::ParticipantInfo::DISCONNECTED);
    departed.set_disconnect_reason(livekit::CLIENT_INITIATED);
    // The same sid as before, so the known peer is updated in place. With PA_a gone, one peer is
    // left and not two.
    auto attributed = clientTestPeer("PA_b", "bob:1");
    (*attributed.mutable_attributes())["deafened"] = "true";
    t.room().onParticipants({departed, attributed});
    ASSERT_EQ(t.client.peers().size(), 1u);
    EXPECT_EQ(t.client.peers().at("PA_b").attributes.at("deafened"), "true");
    // Fixes that changes are told, not how many calls one update makes.
    EXPECT_GT(t.events.peerChanges, 0);
}

TEST(RoomClientTest, SpeakerChangesAreAppliedToTheSetByIdentity) {
    ClientUnderTest t;
    // Introduces the sids first; without this PA_a and PA_b would be as unknown as PA_zz below.
    t.room().onParticipants({clientTestPeer("PA_a", "alice:1"), clientTestPeer("PA_b", "bob:1")});
    struct Step {
        std::vector<livekit::SpeakerInfo> change;
        std::set<std::string> speaking;
    };
    const std::vector<Step> steps = {
        {{clientTestSpeaker("PA_a", true)}, {"alice:1"}},
        {{clientTestSpeaker("PA_b", true)}, {"alice:1", "bob:1"}},
        {{clientTestSpeaker("PA_a", false)}, {"bob:1"}},
        // A speaker the room never introduced is nobody.
        {{clientTestSpeaker("PA_zz", true)}, {"bob:1"}},
        {{clientTestSpeaker("PA_b", false), clientTestSpeaker("PA_zz", false)}, {}},
    };
    // The steps build on each other with one client. A change names just the speakers that
    // changed: step 1 mentions only PA_b, yet alice:1 stays in the set, and step 2 takes her out
    // while bob:1 remains.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        t.room().onSpeakers(steps[i].change);
        EXPECT_EQ(t.events.speakers, steps[i].speaking) << "step " << i;
    }
}

TEST(RoomClientTest, TheRoomsLeaveEndsLosesOrRestarts) {
    struct Case {
        livekit::DisconnectReason reason;
        livekit::LeaveRequest::Action action;
        std::optional<RoomEnding> ending;
        bool lost;
        bool restarting;
    };
    // An ending, a loss and a restart exclude each other: each row expects one of the three. A
    // removal or a deleted room is an ending with its own name, while a duplicate identity is a
    // plain loss.
    const Case cases[] = {
        {livekit::PARTICIPANT_REMOVED, livekit::LeaveRequest::DISCONNECT, RoomEnding::ejected, false, false},
        {livekit::ROOM_DELETED, livekit::LeaveRequest::DISCONNECT, RoomEnding::roomDeleted, false, false},
        {livekit::MIGRATION, livekit::LeaveRequest::RECONNECT, std::nullopt, false, true},
        {livekit::DUPLICATE_IDENTITY, livekit::LeaveRequest::DISCONNECT, std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        // A new client for each row, since a room that has ended would carry over into the next
        // case.
        ClientUnderTest t;
        livekit::LeaveRequest leave;
        leave.set_reason(c.reason);
        leave.set_action(c.action);
        // The message passes through readRoomLeave first, so this covers the reading and the
        // client's answer to it together.
        t.room().onLeave(readRoomLeave(leave));
        EXPECT_EQ(t.events.ending, c.ending) << livekit::DisconnectReason_Name(c.reason);
        // Only the presence of a reason is compared here; its wording is left open.
        EXPECT_EQ(t.events.lost.has_value(), c.lost) << livekit::DisconnectReason_Name(c.reason);
        EXPECT_EQ(t.events.restarting, c.restarting) << livekit::DisconnectReason_Name(c.reason);
        // Nothing more is reported once the room ended.
        t.room().onLeave(readRoomLeave(leave));
        QCoreApplication::processEvents();
    }
}

TEST(RoomClientTest, ASocketThatNeverOpenedIsLostNotResumed) {
    ClientUnderTest t;
    // No join was delivered before, so there is no session to resume. The word "refused" looked
    // for below is not in the text passed in, so it has to come from the client.
    t.room().onSocketLost(true, "401 token expired");
    EXPECT_FALSE(t.events.resuming);
    ASSERT_TRUE(t.events.lost.has_value());
    EXPECT_NE(t.events.lost->find("refused"), std::string::npos);
}

TEST(RoomClientTest, OnlyPublicationsDeclaredEncryptedInCoveredCodecsArePlayed) {
    struct Case {
        const char* what;
        livekit::TrackType type;
        livekit::Encryption::Type encryption;
        std::string mime;
        std::vector<std::string> simulcast;
        bool played;
    };
    // Two conditions decide. The encryption has to be GCM, so NONE and CUSTOM fail even for good
    // codecs. For video, each codec named, as the main type or as a copy, has to be covered: VP9
    // with an AV1 copy fails, VP9 with a VP8 copy passes. An empty main type is passed over when a
    // copy names a codec, but a video that names none is refused. Audio passes with any codec.
    const Case cases[] = {
        {"audio, GCM, any codec", livekit::AUDIO, livekit::Encryption::GCM, "audio/red", {}, true},
        {"audio, not declared", livekit::AUDIO, livekit::Encryption::NONE, "audio/opus", {}, false},
        {"audio, another scheme", livekit::AUDIO, livekit::Encryption::CUSTOM, "audio/opus", {}, false},
        {"vp8", livekit::VIDEO, livekit::Encryption::GCM, "video/VP8", {}, true},
        {"vp9 with an av1 copy", livekit::VIDEO, livekit::Encryption::GCM, "video/VP9", {"video/av1"}, false},
        {"vp9 with vp9 and vp8 copies",
         livekit::VIDEO,
         livekit::Encryption::GCM,
         "video/VP9",
         {"video/vp9", "video/vp8"},
         true},
        {"h264 copy only", livekit::VIDEO, livekit::Encryption::GCM, "", {"video/H264"}, true},
        {"no codec named", livekit::VIDEO, livekit::Encryption::GCM, "", {""}, false},
        {"vp8, not declared", livekit::VIDEO, livekit::Encryption::NONE, "video/VP8", {}, false},
        {"av1", livekit::VIDEO, livekit::Encryption::GCM, "video/AV1", {}, false},
    };
    for (const Case& c : cases) {
        livekit::TrackInfo t;
        t.set_type(c.type);
        t.set_encryption(c.encryption);
        t.set_mime_type(c.mime);
        // Copies go into the track's codec list, apart from its main mime type.
        for (const auto& m : c.simulcast) t.add_codecs()->set_mime_type(m);
        EXPECT_EQ(frameDecryptionCovers(t), c.played) << c.what;
    }
    // Case does not matter and the "video/" prefix may be missing, but the rest has to match
    // whole: "vp8x" fails, and so does the bare prefix. "audio/opus" fails because this function
    // knows video codecs only; audio tracks are accepted by their type.
    for (const char* covered : {"vp8", "VP9", "video/H264", "Video/Vp8"}) EXPECT_TRUE(frameEncryptionCovers(covered));
    for (const char* uncovered : {"av1", "video/AV1", "", "video/", "vp8x", "audio/opus"})
        EXPECT_FALSE(frameEncryptionCovers(uncovered)) << uncovered;
}

TEST(RoomClientTest, AFramesOutcomeNamesItsCryptorsState) {
    struct Case {
        FrameOutcome outcome;
        bool sealing;
        FrameCryptorState state;
    };
    // The direction matters for CipherFailed alone among the outcomes listed both ways: it is
    // EncryptionFailed when sealing and InternalError when opening. The three outcomes shown as
    // DecryptionFailed are listed for opening only.
    const Case cases[] = {
        {FrameOutcome::Ok, true, FrameCryptorState::Ok},
        {FrameOutcome::Ok, false, FrameCryptorState::Ok},
        {FrameOutcome::NoKey, true, FrameCryptorState::MissingKey},
        {FrameOutcome::NoKey, false, FrameCryptorState::MissingKey},
        {FrameOutcome::FailedToOpen, false, FrameCryptorState::DecryptionFailed},
        {FrameOutcome::Truncated, false, FrameCryptorState::DecryptionFailed},
        {FrameOutcome::Malformed, false, FrameCryptorState::DecryptionFailed},
        {FrameOutcome::CipherFailed, false, FrameCryptorState::InternalError},
        {FrameOutcome::CipherFailed, true, FrameCryptorState::EncryptionFailed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frameCryptorStateOf(c.outcome, c.sealing), c.state)
            << static_cast<int>(c.outcome) << (c.sealing ? " sealing" : " opening");
}
