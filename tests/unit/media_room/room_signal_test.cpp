/*
 * Feeds serialized room messages to RoomSignal and compares the events it raises, written as lines
 * of text by a recording handler. The helpers around it are checked directly: reading a leave,
 * building the join address, reading candidates, matching offer sections to tracks and measuring
 * an audio level. The last test uses a real WebSocket server on the local host, since the order of
 * a leave and a close can only be seen over a connection.
 */
#include "platform/media_room/room_signal.h"
#include "platform/media_room/room_transport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocketServer>

#include <functional>
#include <vector>

using namespace kavru::media_room;

namespace {

// Writes every event it gets as one line of text.
class SignalEventLog : public RoomSignalHandler {
public:
    // In the order of arrival, so comparing the whole list also catches extra, missing or swapped
    // events.
    std::vector<std::string> lines;
    void onJoined(const livekit::JoinResponse& j) override { lines.push_back("joined " + j.participant().identity()); }
    void onResumed(const livekit::ReconnectResponse&) override { lines.push_back("resumed"); }
    void onPublisherAnswer(const std::string& sdp, uint32_t id) override {
        lines.push_back("answer " + std::to_string(id) + " " + sdp);
    }
    void onSubscriberOffer(const std::string& sdp, uint32_t id,
                           const std::map<std::string, std::string>& mids) override {
        std::string text = "offer " + std::to_string(id) + " " + sdp;
        // std::map walks its keys in order, so the text is the same on each run.
        for (const auto& [mid, track] : mids) text += " " + mid + "=" + track;
        lines.push_back(text);
    }
    void onTrickle(livekit::SignalTarget target, const IceCandidate& c) override {
        lines.push_back(std::string("trickle ") + (target == livekit::SUBSCRIBER ? "subscriber " : "publisher ") +
                        std::to_string(c.mline) + " " + c.candidate);
    }
    void onTrackPublished(const std::string& cid, const livekit::TrackInfo& t) override {
        lines.push_back("published " + cid + " " + t.sid());
    }
    void onParticipants(const std::vector<livekit::ParticipantInfo>& ps) override {
        std::string text = "participants";
        for (const auto& p : ps) text += " " + p.identity();
        lines.push_back(text);
    }
    void onSpeakers(const std::vector<livekit::SpeakerInfo>& ss) override {
        std::string text = "speakers";
        for (const auto& s : ss) text += " " + s.sid() + (s.active() ? "+" : "-");
        lines.push_back(text);
    }
    void onMuteAsked(const std::string& sid, bool muted) override {
        lines.push_back("mute " + sid + (muted ? " on" : " off"));
    }
    void onRequestRefused(const livekit::RequestResponse&) override { lines.push_back("refused"); }
    // Both arguments are dropped, so a loss reads the same whatever caused it.
    void onSocketLost(bool, const QString&) override { lines.push_back("lost"); }
    void onLeave(const RoomLeave& leave) override {
        // The kind is written as its number: 0 is Ended and 2 is Restart in the expected lines.
        // Reordering RoomLeave::Kind would change those texts.
        lines.push_back("leave " + std::to_string(static_cast<int>(leave.kind)) +
                        (leave.ending ? std::string(" ") + roomEndingName(*leave.ending) : std::string()));
    }
};

// `fill` picks the kind of message by touching one of its fields; the result is the same binary
// form that the room sends over the socket.
QByteArray signalTestBytes(const std::function<void(livekit::SignalResponse&)>& fill) {
    livekit::SignalResponse r;
    fill(r);
    std::string bytes;
    r.SerializeToString(&bytes);
    return QByteArray::fromStdString(bytes);
}

}  // namespace

TEST(RoomSignalTest, TheRoomsMessagesBecomeEvents) {
    struct Case {
        const char* what;
        std::function<void(livekit::SignalResponse&)> fill;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"join", [](auto& r) { r.mutable_join()->mutable_participant()->set_identity("alice:1"); }, {"joined alice:1"}},
        {"resumed", [](auto& r) { r.mutable_reconnect(); }, {"resumed"}},
        {"publisher answer",
         [](auto& r) {
             // The first mutable_answer() selects the answer as the response's message, and the
             // second returns the same one, so both values end up together.
             r.mutable_answer()->set_sdp("v=0");
             r.mutable_answer()->set_id(4);
         },
         {"answer 4 v=0"}},
        {"subscriber offer",
         [](auto& r) {
             r.mutable_offer()->set_sdp("v=0");
             r.mutable_offer()->set_id(2);
             (*r.mutable_offer()->mutable_mid_to_track_id())["0"] = "TR_a";
         },
         {"offer 2 v=0 0=TR_a"}},
        {"trickle",
         [](auto& r) {
             // The candidate is JSON text inside the protobuf message, so it is decoded twice. The
             // index 1 comes out as the number after "subscriber" in the expected line. The next
             // row shows that text which is not JSON raises no event.
             r.mutable_trickle()->set_candidateinit(
                 R"({"candidate":"candidate:1 1 UDP 1 127.0.0.1 9 typ host","sdpMLineIndex":1})");
             r.mutable_trickle()->set_target(livekit::SUBSCRIBER);
         },
         {"trickle subscriber 1 candidate:1 1 UDP 1 127.0.0.1 9 typ host"}},
        {"trickle that is no candidate", [](auto& r) { r.mutable_trickle()->set_candidateinit("not json"); }, {}},
        {"track published",
         [](auto& r) {
             r.mutable_track_published()->set_cid("microphone");
             r.mutable_track_published()->mutable_track()->set_sid("TR_m");
         },
         {"published microphone TR_m"}},
        {"participants",
         [](auto& r) {
             r.mutable_update()->add_participants()->set_identity("bob:1");
             r.mutable_update()->add_participants()->set_identity("carol:2");
         },
         {"participants bob:1 carol:2"}},
        {"speakers",
         [](auto& r) {
             auto* s = r.mutable_speakers_changed()->add_speakers();
             s->set_sid("PA_b");
             s->set_active(true);
         },
         {"speakers PA_b+"}},
        {"mute asked",
         [](auto& r) {
             // The sid names the track to mute, not a participant.
             r.mutable_mute()->set_sid("TR_m");
             r.mutable_mute()->set_muted(true);
         },
         {"mute TR_m on"}},
        {"refusal",
         [](auto& r) { r.mutable_request_response()->set_reason(livekit::RequestResponse::NOT_ALLOWED); },
         {"refused"}},
        {"an accepted request is no refusal",
         [](auto& r) { r.mutable_request_response()->set_reason(livekit::RequestResponse::OK); },
         {}},
        {"removed", [](auto& r) { r.mutable_leave()->set_reason(livekit::PARTICIPANT_REMOVED); }, {"leave 0 ejected"}},
    };
    // Each row gets its own log and signal, so lines do not carry over. An empty expectation means
    // that the message must raise nothing, as with an accepted request.
    for (const Case& c : cases) {
        SignalEventLog log;
        RoomSignal signal(log);
        signal.handleMessage(signalTestBytes(c.fill));
        EXPECT_EQ(log.lines, c.expected) << c.what;
    }
}

TEST(RoomSignalTest, BytesThatAreNoResponseAreIgnored) {
    SignalEventLog log;
    RoomSignal signal(log);
    // Each 0xff byte says that another follows, so the first number never ends and parsing fails.
    // The length is passed on its own because the bytes are not text.
    signal.handleMessage(QByteArray("\xff\xff\xff\xff", 4));
    // Zero bytes are a valid protobuf message with nothing set, so this passes the parser and has
    // to be ignored for having no content.
    signal.handleMessage(QByteArray());
    EXPECT_TRUE(log.lines.empty());
}

TEST(RoomSignalTest, LeavesAreReadByReasonThenAction) {
    struct Case {
        livekit::DisconnectReason reason;
        livekit::LeaveRequest::Action action;
        bool canReconnect;
        RoomLeave::Kind kind;
        std::optional<RoomEnding> ending;
    };
    using K = RoomLeave::Kind;
    // The reason is looked at first: a removal or a deleted room ends the room even when the
    // action is RECONNECT. Otherwise RECONNECT gives a restart and RESUME a resume. DISCONNECT
    // depends on can_reconnect: SERVER_SHUTDOWN with true restarts, while DUPLICATE_IDENTITY with
    // false is Gone.
    const Case cases[] = {
        {livekit::PARTICIPANT_REMOVED, livekit::LeaveRequest::DISCONNECT, false, K::Ended, RoomEnding::ejected},
        {livekit::ROOM_DELETED, livekit::LeaveRequest::DISCONNECT, false, K::Ended, RoomEnding::roomDeleted},
        // An ending stays an ending whatever action rides with it.
        {livekit::PARTICIPANT_REMOVED, livekit::LeaveRequest::RECONNECT, true, K::Ended, RoomEnding::ejected},
        {livekit::MIGRATION, livekit::LeaveRequest::RECONNECT, false, K::Restart, std::nullopt},
        {livekit::STATE_MISMATCH, livekit::LeaveRequest::RECONNECT, false, K::Restart, std::nullopt},
        {livekit::UNKNOWN_REASON, livekit::LeaveRequest::RESUME, false, K::Resume, std::nullopt},
        {livekit::SERVER_SHUTDOWN, livekit::LeaveRequest::DISCONNECT, true, K::Restart, std::nullopt},
        {livekit::DUPLICATE_IDENTITY, livekit::LeaveRequest::DISCONNECT, false, K::Gone, std::nullopt},
        {livekit::CONNECTION_TIMEOUT, livekit::LeaveRequest::DISCONNECT, false, K::Gone, std::nullopt},
    };
    for (const Case& c : cases) {
        livekit::LeaveRequest leave;
        leave.set_reason(c.reason);
        leave.set_action(c.action);
        leave.set_can_reconnect(c.canReconnect);
        const RoomLeave read = readRoomLeave(leave);
        EXPECT_EQ(read.kind, c.kind) << livekit::DisconnectReason_Name(c.reason);
        EXPECT_EQ(read.ending, c.ending) << livekit::DisconnectReason_Name(c.reason);
        // The reason is passed on unchanged, whatever kind was chosen from it.
        EXPECT_EQ(read.reason, c.reason);
    }
}

TEST(RoomSignalTest, TheJoinAddressCarriesTokenProtocolAndResume) {
    struct Case {
        QString roomUrl;
        bool autoSubscribe;
        std::string resumeSid;
        QString scheme;
        QString path;
    };
    // http becomes ws and https becomes wss, while ws stays. "/rtc" is added to the path the
    // address already has: "/base" gives "/base/rtc", and a lone closing slash does not give
    // "//rtc".
    const Case cases[] = {
        {"ws://127.0.0.1:7880", true, "", "ws", "/rtc"},
        {"http://127.0.0.1:7880/", false, "", "ws", "/rtc"},
        {"https://rooms.example/base", true, "PA_x", "wss", "/base/rtc"},
    };
    for (const Case& c : cases) {
        // The token holds "+", "/" and "=", which mean something in a query. They have to be
        // escaped when the address is built, or the value read back below would differ.
        const QUrl url = roomSignalUrl(c.roomUrl, "tok.en+/=", c.autoSubscribe, c.resumeSid);
        const QUrlQuery query(url);
        EXPECT_EQ(url.scheme(), c.scheme) << c.roomUrl.toStdString();
        EXPECT_EQ(url.path(), c.path) << c.roomUrl.toStdString();
        EXPECT_EQ(query.queryItemValue("access_token", QUrl::FullyDecoded), "tok.en+/=");
        EXPECT_EQ(query.queryItemValue("protocol"), "16");
        EXPECT_EQ(query.queryItemValue("auto_subscribe"), c.autoSubscribe ? "1" : "0");
        // `reconnect` is present exactly when a sid to resume is given. For a first join the sid
        // reads as empty too, since a missing item gives an empty value.
        EXPECT_EQ(query.hasQueryItem("reconnect"), !c.resumeSid.empty());
        EXPECT_EQ(query.queryItemValue("sid").toStdString(), c.resumeSid);
    }
}

TEST(RoomSignalTest, CandidatesAreReadOnlyFromTheirObjectForm) {
    const IceCandidate written{2, "candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host"};
    // A round trip: what the writer makes, the reader must take back with the same line index and
    // text.
    const auto back = readIceCandidateJson(iceCandidateJson(written));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->mline, 2u);
    EXPECT_EQ(back->candidate, written.candidate);

    // Refused in turn: no text, an array, an object without a candidate, a candidate that is a
    // number, and then a line index that is negative, a string or too large. A good candidate does
    // not rescue a bad index.
    for (const char* bad : {"", "[]", "{}", R"({"candidate":5})", R"({"candidate":"c","sdpMLineIndex":-1})",
                            R"({"candidate":"c","sdpMLineIndex":"1"})", R"({"candidate":"c","sdpMLineIndex":99999})"})
        EXPECT_FALSE(readIceCandidateJson(bad).has_value()) << bad;
}

TEST(RoomSignalTest, OfferSectionsAreMatchedToTracksByTheirStreamIds) {
    // The track's sid is what follows the bar in the stream id, up to the space: "PA_a|TR_audio
    // webrtctransceiver1" gives TR_audio. The first section has its msid inside an ssrc line and
    // ahead of its mid, the second on a line of its own after it, so neither form nor order may
    // matter. The third has no bar and is left out of the map.
    const std::string sdp =
        "v=0\r\n"
        "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
        "a=ssrc:1 msid:PA_a|TR_audio webrtctransceiver1\r\n"
        "a=mid:audio0\r\n"
        "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
        "a=mid:video1\r\n"
        "a=msid:PA_b|TR_video other\r\n"
        "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
        "a=mid:audio2\r\n"
        "a=msid:streamwithoutbar track\r\n";
    const std::map<std::string, std::string> expected = {{"audio0", "TR_audio"}, {"video1", "TR_video"}};
    EXPECT_EQ(offerMidTrackSids(sdp), expected);
}

TEST(RoomSignalTest, TheAudioLevelFollowsTheSignalsPower) {
    struct Case {
        int16_t amplitude;
        int dbov;
    };
    // The level is the distance below full scale in decibels, rounded and without its sign: 16384
    // of 32768 is half, 6.02 dB down, so 6; 328 is about a hundredth, so 40; 1 is 90.3 dB down, so
    // 90. Silence has no logarithm and gets 127.
    const Case cases[] = {{0, 127}, {32767, 0}, {16384, 6}, {328, 40}, {1, 90}};
    for (const Case& c : cases) {
        // Each sample of a square wave has the same magnitude, so the root mean square is the
        // amplitude itself and the expected level follows from it directly.
        std::vector<int16_t> square(960);
        for (std::size_t i = 0; i < square.size(); ++i)
            square[i] = static_cast<int16_t>(i % 2 ? c.amplitude : -c.amplitude);
        EXPECT_EQ(audioLevelDbov(square.data(), square.size()), c.dbov) << c.amplitude;
    }
    // No samples count as silence, and the null pointer must not be read.
    EXPECT_EQ(audioLevelDbov(nullptr, 0), 127);
}

TEST(RoomSignalTest, ASocketClosedAfterTheRoomsLeaveIsNotReportedLost) {
    QWebSocketServer server("room", QWebSocketServer::NonSecureMode);
    // Port 0 lets the system pick a free port, which is read back below for the address.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QWebSocketServer::newConnection, &server, [&] {
        // Runs when the client connects. The leave is sent and flushed before the close, so the
        // client gets the message first and the closed socket second.
        QWebSocket* peer = server.nextPendingConnection();
        peer->sendBinaryMessage(signalTestBytes([](auto& r) {
            r.mutable_leave()->set_reason(livekit::MIGRATION);
            r.mutable_leave()->set_action(livekit::LeaveRequest::RECONNECT);
        }));
        peer->flush();
        peer->close();
    });
    SignalEventLog log;
    // Holds a reference to the log, so the log is declared before it and outlives it.
    RoomSignal signal(log);
    signal.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/rtc").arg(server.serverPort())));
    QEventLoop loop;
    // Ends the wait after 10 seconds if the leave or the close never comes; the comparison at the
    // end then decides.
    QTimer cap;
    cap.setSingleShot(true);
    QObject::connect(&cap, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // Both conditions are needed: the socket is also not open before it connects, and the
        // leave arrives while it may still be open.
        if (!log.lines.empty() && !signal.isOpen()) loop.quit();
    });
    poll.start(5);
    cap.start(10000);
    loop.exec();
    // Gives a loss still waiting in the event queue its chance to be logged before the check.
    QCoreApplication::processEvents();
    // The 2 is RoomLeave::Kind::Restart, as a migration with RECONNECT is read. A reported loss
    // would add a second line, "lost", and fail the comparison.
    EXPECT_EQ(log.lines, std::vector<std::string>{"leave 2"});
}
