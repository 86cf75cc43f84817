// Two or more scripted peers in the loopback media room.
#include "payload_types.h"
#include "room_server.h"
#include "scripted_peer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

#include <memory>
#include <set>
#include <sstream>

using namespace kavru::roomtest;

namespace {

// Runs the media room inside the test process and drives it with scripted peers over loopback,
// checking both the signalling they receive and the packets forwarded to them. The fixture starts
// a new server for each of its tests, signs tokens with a shared secret, and reaches the server's
// test paths over HTTP to provoke or inspect a state. Every sealed frame is unique, so a packet is
// recognised by its bytes alone. Frames are repeated until one arrives, and a later arrival then
// serves as proof that an earlier frame was dropped. Two tests do without the fixture: one for the
// payload type choice, one for the development service.
const std::string kRoomSecret = "room-test-secret";

int64_t roomNowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

// A stand-in for an encrypted frame: the plaintext sealed under a key the
// room never sees.
std::string sealFrame(const std::string& plaintext) {
    // Drawn once for the whole process, so all frames share one key that is never handed to the
    // server.
    static const std::string key = [] {
        std::string k(crypto_secretbox_KEYBYTES, '\0');
        randombytes_buf(k.data(), k.size());
        return k;
    }();
    // A new nonce for each call makes two frames of the same text differ, so finding a payload at
    // the receiver identifies one particular frame.
    std::string nonce(crypto_secretbox_NONCEBYTES, '\0');
    randombytes_buf(nonce.data(), nonce.size());
    std::string out(plaintext.size() + crypto_secretbox_MACBYTES, '\0');
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(plaintext.data()), plaintext.size(),
                          reinterpret_cast<const unsigned char*>(nonce.data()),
                          reinterpret_cast<const unsigned char*>(key.data()));
    // The result is nonce, authentication tag and ciphertext: the 4 letters of "loud" become 24 +
    // 16 + 4 = 44 bytes.
    return nonce + out;
}

// Peers are locals of the test bodies, so they are gone before the fixture's server is destroyed.
// Each test has its own server, which lets room names and participant counts start from nothing.
class MediaRoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        kavru::mediaroom::ServerOptions options;
        options.tokenSecret = kRoomSecret;
        // Opens the `/_test/` paths that `control` posts to.
        options.testControl = true;
        // A minute is long enough that a participant whose socket drops is still there to resume;
        // the test of the departure itself shortens this wait.
        options.departureWaitMs = 60'000;
        server_ = std::make_unique<kavru::mediaroom::RoomServer>(options);
        // Port 0 lets the system choose a free one, so tests can run side by side. A returned 0
        // means that listening failed.
        port_ = server_->listenLoopback(0);
        ASSERT_NE(port_, 0);
    }

    QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(port_); }

    // Builds the peer without opening it, for tests that must set something first. The token holds
    // for an hour, well beyond any test.
    std::unique_ptr<ScriptedPeer> peer(const std::string& room, const std::string& identity, bool canPublish = true,
                                       bool autoSubscribe = true) {
        return std::make_unique<ScriptedPeer>(
            url(), roomTestToken(kRoomSecret, room, identity, canPublish, roomNowSeconds() + 3600), autoSubscribe);
    }

    // Returns the peer even when it did not join, because a function with a result cannot use a
    // fatal assertion; the failure is recorded all the same.
    std::unique_ptr<ScriptedPeer> joinedPeer(const std::string& room, const std::string& identity,
                                             bool canPublish = true) {
        auto p = peer(room, identity, canPublish);
        p->open();
        EXPECT_TRUE(roomSpinUntil([&] { return p->joined(); })) << identity << " did not join";
        return p;
    }

    nlohmann::json control(const std::string& path, const nlohmann::json& body, int* status = nullptr) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_) + QString::fromStdString(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = nam_.post(request, QByteArray::fromStdString(body.dump()));
        // The reply is delivered through the event loop, so the wait has to keep that loop
        // running.
        roomSpinUntil([&] { return reply->isFinished(); });
        if (status) *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // With exceptions turned off, a body that is not JSON gives a discarded value, and callers
        // that care only about the status need not handle it.
        const auto parsed = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
        reply->deleteLater();
        return parsed;
    }

    std::unique_ptr<kavru::mediaroom::RoomServer> server_;
    quint16 port_ = 0;
    QNetworkAccessManager nam_;
};

// The two lists run in parallel: the entry at one index of `sealed` is the sealed form of the
// entry at the same index of `plaintexts`.
struct SentFrames {
    std::vector<std::string> plaintexts;
    std::vector<std::string> sealed;
};

// Sends a frame every few milliseconds until one reaches the receiver, then
// waits for the last one sent; returns what was sent.
SentFrames exchangeFrames(ScriptedPeer& from, ScriptedPeer& to, const std::string& label, bool video,
                          uint32_t videoSsrc = 0) {
    SentFrames out;
    // Looks at all frames sent so far, since the first ones may be lost while the path is still
    // being set up and a late one may be the first to get through.
    auto anyArrived = [&] {
        for (const auto& f : out.sealed)
            if (to.receivedPayload(f)) return true;
        return false;
    };
    // Nothing has arrived before the first round, so at least one frame is sent and
    // `sealed.back()` below is valid. A thousand rounds of 10 ms allow about 10 s.
    for (int round = 0; round < 1000 && !anyArrived(); ++round) {
        const std::string plain = label + " frame " + std::to_string(round);
        const std::string sealed = sealFrame(plain);
        if (video)
            from.sendVideo(sealed, videoSsrc);
        else
            from.sendAudio(sealed, 30);
        out.plaintexts.push_back(plain);
        out.sealed.push_back(sealed);
        roomSpinUntil(anyArrived, 10);
    }
    // The frame that ended the loop may be an earlier one, so the last gets 2 s more. The outcome
    // is not reported here; callers check the last sealed frame themselves.
    roomSpinUntil([&] { return to.receivedPayload(out.sealed.back()); }, 2000);
    return out;
}

TEST_F(MediaRoomTest, TwoPeersReceiveEachOthersFramesByteForByte) {
    auto a = joinedPeer("call:one", "alice:1");
    auto b = joinedPeer("call:one", "bob:1");
    // Alice was in the room first, so bob's join answer already lists her.
    EXPECT_EQ(b->join().other_participants_size(), 1);
    EXPECT_EQ(b->join().other_participants(0).identity(), "alice:1");
    a->publish(0x1111, 0x2222);
    b->publish(0x3333, 0x4444);
    ASSERT_TRUE(roomSpinUntil([&] { return a->publisherConnected() && b->publisherConnected(); }));

    int status = 0;
    // The tap is switched on before any frame is sent, so that it covers the exchanges below.
    control("/_test/tap", {{"room", "call:one"}, {"on", true}}, &status);
    ASSERT_EQ(status, 200);

    const SentFrames aAudio = exchangeFrames(*a, *b, "alice audio", false);
    const SentFrames aVideo = exchangeFrames(*a, *b, "alice video", true, 0x2222);
    const SentFrames bAudio = exchangeFrames(*b, *a, "bob audio", false);
    const SentFrames bVideo = exchangeFrames(*b, *a, "bob video", true, 0x4444);
    ASSERT_TRUE(b->receivedPayload(aAudio.sealed.back()));
    ASSERT_TRUE(b->receivedPayload(aVideo.sealed.back()));
    ASSERT_TRUE(a->receivedPayload(bAudio.sealed.back()));
    ASSERT_TRUE(a->receivedPayload(bVideo.sealed.back()));

    // Once flowing, every frame arrives unchanged, in the stream it was sent on.
    std::vector<std::string> burst;
    // The flow is established by now, so these frames are sent once and without repeats, and each
    // of them has to arrive.
    for (int i = 0; i < 20; ++i) {
        burst.push_back(sealFrame("alice burst " + std::to_string(i)));
        a->sendVideo(burst.back(), 0x2222);
    }
    ASSERT_TRUE(roomSpinUntil([&] {
        for (const auto& f : burst)
            if (!b->receivedPayload(f)) return false;
        return true;
    }));
    // The subscriber sees the publisher's own stream and payload type numbers: 0x2222 with 96 for
    // the camera, 0x1111 with 111 for the microphone.
    for (const auto& p : b->received()) {
        if (p.payload == burst.front()) {
            EXPECT_EQ(p.ssrc, 0x2222u);
            EXPECT_EQ(p.payloadType, 96);
        }
        if (p.payload == aAudio.sealed.back()) {
            EXPECT_EQ(p.ssrc, 0x1111u);
            EXPECT_EQ(p.payloadType, 111);
        }
    }

    // The room saw only sealed payloads: none of them is a plaintext frame.
    const auto tap = control("/_test/tap?room=call:one", nlohmann::json::object());
    ASSERT_TRUE(tap.contains("payloads"));
    std::set<std::string> plaintexts;
    for (const auto* frames : {&aAudio, &aVideo, &bAudio, &bVideo})
        plaintexts.insert(frames->plaintexts.begin(), frames->plaintexts.end());
    size_t seen = 0;
    for (const auto& encoded : tap["payloads"]) {
        const std::string text = encoded.get<std::string>();
        // Base64 turns 3 bytes into 4 characters, so a buffer as long as the text is always large
        // enough; it is cut to the decoded length afterwards.
        std::string raw(text.size(), '\0');
        size_t len = 0;
        ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), text.data(), text.size(),
                                    nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
                  0);
        raw.resize(len);
        EXPECT_FALSE(plaintexts.count(raw)) << "a plaintext frame was forwarded";
        // The comparison above catches a payload that equals a plaintext; this one also catches a
        // plaintext with other bytes around it.
        for (const auto& p : plaintexts) EXPECT_EQ(raw.find(p), std::string::npos);
        ++seen;
    }
    // Without this, a tap that recorded nothing would pass the loop unchecked.
    EXPECT_GT(seen, 0u);
}

// Sends sealed frames until the receiver holds one, so the path is known to flow.
void roomWaitForFlow(ScriptedPeer& from, ScriptedPeer& to, bool video, uint32_t ssrc = 0) {
    // The frames are new on each call, so a second call proves that something sent after that
    // point got through. Tests use it as a marker behind a frame that must not arrive.
    const SentFrames f = exchangeFrames(from, to, "warm-up", video, ssrc);
    ASSERT_TRUE(to.receivedPayload(f.sealed.back())) << "no frame reached the other peer";
}

// Searches from the first message the peer holds, so a match from before the current step counts
// too. Conditions have to be specific enough to rule out earlier messages.
bool roomSawMessage(const ScriptedPeer& p, const std::function<bool(const livekit::SignalResponse&)>& match) {
    for (const auto& m : p.messages())
        if (match(m)) return true;
    return false;
}

// The mids of an offer's audio and video sections.
std::set<std::string> roomOfferMediaMids(const std::string& sdp) {
    std::set<std::string> out;
    bool media = false;
    std::istringstream lines(sdp);
    for (std::string line; std::getline(lines, line);) {
        // SDP lines end in CR LF and `getline` removes only the LF; a CR left behind would become
        // part of the mid.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Each `m=` line decides anew, so the mid of a section that is neither audio nor video,
        // such as a data channel, is left out.
        if (line.rfind("m=", 0) == 0) media = line.rfind("m=audio", 0) == 0 || line.rfind("m=video", 0) == 0;
        // Six characters are the length of the prefix: `a=mid:0` gives `0`.
        if (media && line.rfind("a=mid:", 0) == 0) out.insert(line.substr(6));
    }
    return out;
}

TEST_F(MediaRoomTest, ASubscribersOfferNamesTheTrackOfEachMediaSection) {
    auto a = joinedPeer("call:mids", "alice:1");
    auto b = joinedPeer("call:mids", "bob:1");
    a->publish(0x1111, 0x2222);
    ASSERT_TRUE(roomSpinUntil([&] { return a->publisherConnected(); }));
    // Once camera frames reach bob, an offer that carries the camera has been negotiated, so there
    // is something to examine.
    roomWaitForFlow(*a, *b, true, 0x2222);
    const auto sids = a->publishedSids();

    // Every offer B was sent names the track of each of its media sections,
    // the first one (made before any transceiver knew its mid) included.
    std::set<std::string> named;
    for (const auto& m : b->messages()) {
        if (!m.has_offer()) continue;
        const std::set<std::string> mids = roomOfferMediaMids(m.offer().sdp());
        std::set<std::string> mapped;
        for (const auto& [mid, trackSid] : m.offer().mid_to_track_id()) {
            mapped.insert(mid);
            named.insert(trackSid);
        }
        // Equality works both ways: no media section lacks a track, and no track is named for a
        // section that is not in the offer.
        EXPECT_EQ(mapped, mids) << "offer " << m.offer().id();
    }
    // Taken over all offers, the names are exactly alice's two tracks, so a wrong or invented
    // track id fails here.
    EXPECT_EQ(named, (std::set<std::string>{sids.at("mic"), sids.at("cam")}));
}

TEST_F(MediaRoomTest, RefusedTokensDoNotJoin) {
    struct Case {
        const char* what;
        std::string token;
    };
    // Each token is wrong in one respect only. The badly signed one and those lacking a claim are
    // valid for ten more minutes, so expiry cannot be what refuses them.
    const std::vector<Case> cases = {
        {"expired", roomTestToken(kRoomSecret, "call:r", "eve:1", true, roomNowSeconds() - 5)},
        {"signed with another secret",
         roomTestToken(kRoomSecret, "call:r", "eve:1", true, roomNowSeconds() + 600, "another-secret")},
        {"no room", roomTestToken(kRoomSecret, "", "eve:1", true, roomNowSeconds() + 600)},
        {"no identity", roomTestToken(kRoomSecret, "call:r", "", true, roomNowSeconds() + 600)},
        {"not a token", "garbage"},
    };
    for (const Case& c : cases) {
        ScriptedPeer p(url(), c.token);
        p.open();
        // Waits for either outcome, so a token that is wrongly accepted fails on the next line
        // without first running into the timeout.
        EXPECT_TRUE(roomSpinUntil([&] { return p.socketRefused() || p.joined(); })) << c.what;
        EXPECT_FALSE(p.joined()) << c.what;
    }
}

TEST_F(MediaRoomTest, AResumeWithATokenForAnotherRoomIsToldToStartAgain) {
    auto a = joinedPeer("call:home", "alice:1");
    // alice's session of call:home resumed with a token for call:elsewhere.
    ScriptedPeer wrong(url(), roomTestToken(kRoomSecret, "call:elsewhere", "alice:1", true, roomNowSeconds() + 600));
    // Takes over the session from alice's join answer, so the resume names a session that exists
    // while the token names a different room.
    wrong.adoptSession(a->join());
    wrong.open(true);
    EXPECT_TRUE(
        roomSpinUntil([&] { return wrong.sawLeave(livekit::STATE_MISMATCH, livekit::LeaveRequest::RECONNECT); }));
    // A granted resume is answered with a reconnect message; its absence shows that the session
    // was not handed over before the leave.
    EXPECT_FALSE(roomSawMessage(wrong, [](const auto& m) { return m.has_reconnect(); }));
}

TEST_F(MediaRoomTest, WithoutThePublishingRightAddTrackIsRefusedButSubscribingWorks) {
    auto a = joinedPeer("call:pub", "alice:1");
    // The last argument takes away the right to publish.
    auto c = joinedPeer("call:pub", "carol:1", false);
    c->addTrackOnly("mic", livekit::AUDIO);
    // The refusal carries the request it answers, so its `cid` ties it to this very track and not
    // to some other request.
    ASSERT_TRUE(roomSpinUntil([&] {
        return roomSawMessage(*c, [](const auto& m) {
            return m.has_request_response() && m.request_response().reason() == livekit::RequestResponse::NOT_ALLOWED &&
                   m.request_response().add_track().cid() == "mic";
        });
    }));
    // No track id was assigned, so the refused track does not exist on the publishing side either.
    EXPECT_TRUE(c->publishedSids().empty());
    a->publish(0x1111, 0x2222);
    ASSERT_TRUE(roomSpinUntil([&] { return a->publisherConnected(); }));
    // Audio still reaches carol, so the missing right affects what she sends and not what she
    // receives.
    roomWaitForFlow(*a, *c, false);
}

TEST_F(MediaRoomTest, ASecondConnectionOfOneIdentityClosesTheOlder) {
    auto first = joinedPeer("call:dup", "alice:1");
    auto second = joinedPeer("call:dup", "alice:1");
    EXPECT_TRUE(
        roomSpinUntil([&] { return first->sawLeave(livekit::DUPLICATE_IDENTITY, livekit::LeaveRequest::DISCONNECT); }));
    // The leave message comes first and the socket closes after it, so the older client learns the
    // reason before it is cut off.
    EXPECT_TRUE(roomSpinUntil([&] { return !first->socketOpen(); }));
    EXPECT_TRUE(second->socketOpen());
    const auto rooms = control("/_test/rooms", nlohmann::json::object());
    // One room with one participant: the second connection replaced the first instead of standing
    // beside it.
    ASSERT_EQ(rooms["rooms"].size(), 1u);
    EXPECT_EQ(rooms["rooms"][0]["participants"].size(), 1u);
}

TEST_F(MediaRoomTest, TestControlEndsParticipantsWithTheProtocolsReasons) {
    struct Case {
        const char* control;
        livekit::DisconnectReason reason;
        livekit::LeaveRequest_Action action;
        // True where the action ends the whole room, so that bob must get the same leave message
        // as alice. Otherwise only alice is told, and bob merely sees her go.
        bool bothTold;
    };
    const std::vector<Case> cases = {
        {"/_test/kick", livekit::PARTICIPANT_REMOVED, livekit::LeaveRequest::DISCONNECT, false},
        {"/_test/delete_room", livekit::ROOM_DELETED, livekit::LeaveRequest::DISCONNECT, true},
        {"/_test/restart", livekit::MIGRATION, livekit::LeaveRequest::RECONNECT, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // One server runs all the cases, so each gets its own room name, such as `voice:control1`,
        // and meets no one left over from the case before.
        const std::string room = "voice:control" + std::to_string(++n);
        auto a = joinedPeer(room, "alice:1");
        auto b = joinedPeer(room, "bob:1");
        int status = 0;
        control(c.control, {{"room", room}, {"identity", c.bothTold ? "" : "alice:1"}}, &status);
        EXPECT_EQ(status, 200) << c.control;
        EXPECT_TRUE(roomSpinUntil([&] { return a->sawLeave(c.reason, c.action); })) << c.control;
        if (c.bothTold) {
            EXPECT_TRUE(roomSpinUntil([&] { return b->sawLeave(c.reason, c.action); })) << c.control;
        } else {
            // The other participant sees alice leave the room.
            EXPECT_TRUE(roomSpinUntil([&] {
                return roomSawMessage(*b, [&](const auto& m) {
                    return m.has_update() && m.update().participants(0).identity() == "alice:1" &&
                           m.update().participants(0).state() == livekit::ParticipantInfo::DISCONNECTED;
                });
            })) << c.control;
        }
        // An action of RECONNECT invites the client back, so a fresh join under the same identity
        // has to work afterwards.
        if (c.action == livekit::LeaveRequest::RECONNECT) {
            auto again = joinedPeer(room, "alice:1");
            EXPECT_TRUE(again->joined());
        }
    }
    int status = 0;
    // A room that does not exist is answered with 404, so a mistyped name in a test does not pass
    // for success.
    control("/_test/kick", {{"room", "voice:nowhere"}, {"identity", "x"}}, &status);
    EXPECT_EQ(status, 404);
}

TEST_F(MediaRoomTest, ADroppedSocketResumesAndMediaKeepsFlowing) {
    auto a = joinedPeer("call:resume", "alice:1");
    auto b = joinedPeer("call:resume", "bob:1");
    a->publish(0x1111, 0x2222);
    ASSERT_TRUE(roomSpinUntil([&] { return a->publisherConnected(); }));
    roomWaitForFlow(*a, *b, false);
    control("/_test/drop_socket", {{"room", "call:resume"}, {"identity", "alice:1"}});
    // The resume may start only once the peer has noticed the loss, or it would open a second
    // socket beside a live one.
    ASSERT_TRUE(roomSpinUntil([&] { return !a->socketOpen(); }));
    // Opening with `true` asks to resume the session instead of joining anew.
    a->open(true);
    ASSERT_TRUE(roomSpinUntil([&] { return roomSawMessage(*a, [](const auto& m) { return m.has_reconnect(); }); }));
    // Alice did not publish again, so these frames travel over the media connection that outlived
    // the socket.
    roomWaitForFlow(*a, *b, false);
    // Nobody saw alice leave.
    EXPECT_FALSE(roomSawMessage(*b, [](const auto& m) {
        return m.has_update() && m.update().participants(0).state() == livekit::ParticipantInfo::DISCONNECTED;
    }));
}

TEST_F(MediaRoomTest, AnIdleParticipantIsDroppedAfterTheDepartureWait) {
    // Set before anyone joins, so that the short wait already applies when alice's socket drops.
    control("/_test/config", {{"departure_wait_ms", 50}});
    auto a = joinedPeer("call:idle", "alice:1");
    auto b = joinedPeer("call:idle", "bob:1");
    control("/_test/drop_socket", {{"room", "call:idle"}, {"identity", "alice:1"}});
    EXPECT_TRUE(roomSpinUntil([&] {
        return roomSawMessage(*b, [](const auto& m) {
            return m.has_update() && m.update().participants(0).identity() == "alice:1" &&
                   m.update().participants(0).state() == livekit::ParticipantInfo::DISCONNECTED;
        });
    }));
    // Her session is gone by now, so the attempt to resume is answered with an order to start
    // again, unlike the resume within the wait.
    a->open(true);
    EXPECT_TRUE(roomSpinUntil([&] { return a->sawLeave(livekit::STATE_MISMATCH, livekit::LeaveRequest::RECONNECT); }));
}

TEST_F(MediaRoomTest, AMediaStallPausesStreamsAndTheyResume) {
    auto a = joinedPeer("call:stall", "alice:1");
    auto b = joinedPeer("call:stall", "bob:1");
    a->publish(0x1111, 0x2222);
    ASSERT_TRUE(roomSpinUntil([&] { return a->publisherConnected(); }));
    roomWaitForFlow(*a, *b, false);
    control("/_test/stall", {{"room", "call:stall"}, {"ms", 2000}});
    // Looks at the first stream of each update, which is enough here because a stall is not aimed
    // at a single track.
    auto sawState = [&](livekit::StreamState state) {
        return roomSawMessage(*b, [&](const auto& m) {
            return m.has_stream_state_update() && m.stream_state_update().stream_states(0).state() == state;
        });
    };
    ASSERT_TRUE(roomSpinUntil([&] { return sawState(livekit::PAUSED); }));
    // Sent only after bob was told of the pause, so this frame falls inside the stall and not
    // before it.
    const std::string during = sealFrame("sent during the stall");
    a->sendAudio(during, 30);
    // The stall lasts 2 s, so 10 s leave ample time for the streams to become active again.
    ASSERT_TRUE(roomSpinUntil([&] { return sawState(livekit::ACTIVE); }, 10000));
    roomWaitForFlow(*a, *b, false);
    // A newer frame has arrived by now, so the missing one was dropped and not merely held back
    // until the stall ended.
    EXPECT_FALSE(b->receivedPayload(during));
    int status = 0;
    // A negative duration is refused with 400 instead of being taken as some other length of
    // stall.
    control("/_test/stall", {{"room", "call:stall"}, {"ms", -1}}, &status);
    EXPECT_EQ(status, 400);
}

TEST_F(MediaRoomTest, AudioLevelsGiveTheSpeakerList) {
    auto a = joinedPeer("voice:speak", "alice:1");
    auto b = joinedPeer("voice:speak", "bob:1");
    a->publish(0x1111, 0x2222);
    b->publish(0x3333, 0x4444);
    ASSERT_TRUE(roomSpinUntil([&] { return a->publisherConnected() && b->publisherConnected(); }));
    auto aliceSpeaks = [&] {
        return roomSawMessage(*b, [&](const auto& m) {
            if (!m.has_speakers_changed()) return false;
            for (const auto& s : m.speakers_changed().speakers())
                if (s.sid() == a->sid() && s.active()) return true;
            return false;
        });
    };
    for (int i = 0; i < 200 && !aliceSpeaks(); ++i) {
        // The number is the audio level, where a smaller value is louder: 20 is clear speech and
        // 127 is silence. Bob sends too, so his absence from the list comes from his level and not
        // from missing packets.
        a->sendAudio(sealFrame("loud"), 20);
        b->sendAudio(sealFrame("quiet"), 127);
        // A condition that is never met makes this a 10 ms pause during which the event loop keeps
        // running.
        roomSpinUntil([] { return false; }, 10);
    }
    EXPECT_TRUE(aliceSpeaks());
    EXPECT_FALSE(roomSawMessage(*a, [&](const auto& m) {
        if (!m.has_speakers_changed()) return false;
        for (const auto& s : m.speakers_changed().speakers())
            if (s.sid() == b->sid() && s.active()) return true;
        return false;
    }));
}

TEST_F(MediaRoomTest, TheShownSizePicksTheForwardedCameraLayer) {
    auto a = joinedPeer("call:layers", "alice:1");
    auto b = joinedPeer("call:layers", "bob:1");
    // Each layer gives quality, width and stream. The full layer uses the same stream number as
    // the camera itself, 0x5200.
    a->publish(0x1111, 0x5200,
               {{livekit::LOW, 320, 0x5100}, {livekit::MEDIUM, 640, 0x5150}, {livekit::HIGH, 1280, 0x5200}});
    ASSERT_TRUE(roomSpinUntil([&] { return a->publisherConnected(); }));
    // By default the full layer is forwarded, the small one is not.
    roomWaitForFlow(*a, *b, true, 0x5200);
    const std::string smallBefore = sealFrame("small layer before");
    a->sendVideo(smallBefore, 0x5100);
    // A later full-layer frame arriving means the small one has passed the room.
    roomWaitForFlow(*a, *b, true, 0x5200);

    const std::string cameraSid = a->publishedSids().at("cam");
    livekit::SignalRequest settings;
    settings.mutable_track_setting()->add_track_sids(cameraSid);
    // A shown width of 300 is covered by the smallest layer, 320 wide, so nothing larger is
    // needed.
    settings.mutable_track_setting()->set_width(300);
    settings.mutable_track_setting()->set_height(170);
    b->send(settings);
    // The choice also travels back to the publisher, who is told that the low quality is wanted.
    ASSERT_TRUE(roomSpinUntil([&] {
        return roomSawMessage(*a, [](const auto& m) {
            if (!m.has_subscribed_quality_update()) return false;
            for (const auto& q : m.subscribed_quality_update().subscribed_qualities())
                if (q.quality() == livekit::LOW && q.enabled()) return true;
            return false;
        });
    }));
    roomWaitForFlow(*a, *b, true, 0x5100);
    const std::string fullAfter = sealFrame("full layer after");
    a->sendVideo(fullAfter, 0x5200);
    // The small layer's later frames reach bob after the full one was sent, so the full frame is
    // known to have been passed over rather than delayed.
    roomWaitForFlow(*a, *b, true, 0x5100);
    EXPECT_FALSE(b->receivedPayload(smallBefore));
    EXPECT_FALSE(b->receivedPayload(fullAfter));
}

TEST_F(MediaRoomTest, ALayerSwitchKeepsOneContinuousStreamAndWaitsForAKeyFrame) {
    auto a = joinedPeer("call:switch", "alice:1");
    auto b = joinedPeer("call:switch", "bob:1");
    a->publish(0x1111, 0x5200, {{livekit::LOW, 320, 0x5100}, {livekit::HIGH, 1280, 0x5200}});
    ASSERT_TRUE(roomSpinUntil([&] { return a->publisherConnected(); }));
    // The full layer flows from a key frame on.
    std::string first;
    // Sends a new key frame each round and waits 20 ms for it, so `first` ends as the most recent
    // one and is known to have arrived. Later frames build on that starting point.
    for (int i = 0; i < 500 && (first.empty() || !b->receivedPayload(first)); ++i) {
        first = a->sendVp8(sealFrame("full key " + std::to_string(i)), 0x5200, true);
        roomSpinUntil([&] { return b->receivedPayload(first); }, 20);
    }
    ASSERT_TRUE(b->receivedPayload(first)) << "no key frame of the full layer arrived";
    const std::string fullDelta = a->sendVp8(sealFrame("full delta"), 0x5200, false);
    ASSERT_TRUE(roomSpinUntil([&] { return b->receivedPayload(fullDelta); }));

    livekit::SignalRequest settings;
    settings.mutable_track_setting()->add_track_sids(a->publishedSids().at("cam"));
    settings.mutable_track_setting()->set_width(300);
    b->send(settings);
    // Waits for the room to acknowledge the new size; frames sent sooner could still be handled
    // under the old choice.
    ASSERT_TRUE(
        roomSpinUntil([&] { return roomSawMessage(*b, [](const auto& m) { return m.has_stream_state_update(); }); }));
    // Until the small layer's key frame, its delta frames are dropped and the
    // full layer goes on; from the key frame on only the small layer arrives.
    const std::string smallDelta = a->sendVp8(sealFrame("small delta before"), 0x5100, false);
    // Its arrival shows two things: the full layer is still forwarded, and the small delta frame
    // sent before it has already been dealt with.
    const std::string fullGoesOn = a->sendVp8(sealFrame("full goes on"), 0x5200, false);
    ASSERT_TRUE(roomSpinUntil([&] { return b->receivedPayload(fullGoesOn); }));
    // The key frame is the one point where a decoder can change over to the small layer without
    // the pictures that came before it.
    const std::string smallKey = a->sendVp8(sealFrame("small key"), 0x5100, true);
    ASSERT_TRUE(roomSpinUntil([&] { return b->receivedPayload(smallKey); }));
    const std::string fullAfter = a->sendVp8(sealFrame("full after"), 0x5200, false);
    std::vector<std::string> smallAfter;
    for (int i = 0; i < 5; ++i)
        smallAfter.push_back(a->sendVp8(sealFrame("small " + std::to_string(i)), 0x5100, false));
    // The last of five small frames arriving means that the full frame sent ahead of them had its
    // chance to be forwarded.
    ASSERT_TRUE(roomSpinUntil([&] { return b->receivedPayload(smallAfter.back()); }));
    EXPECT_FALSE(b->receivedPayload(smallDelta));
    EXPECT_FALSE(b->receivedPayload(fullAfter));

    // One stream: the SSRC bob's description names, sequence numbers one apart
    // and timestamps moving on across the switch.
    std::vector<ReceivedPacket> video;
    // Payload type 96 selects the camera's packets, leaving aside retransmissions, which come
    // under a type of their own.
    for (const auto& p : b->received())
        if (p.payloadType == 96) video.push_back(p);
    // The key frame, the delta, the full frame that goes on, the small key frame and five small
    // deltas make 9; extra key frames from the first loop may add to that.
    ASSERT_GE(video.size(), 9u);
    size_t switchAt = 0;
    for (size_t i = 0; i < video.size(); ++i) {
        EXPECT_EQ(video[i].ssrc, 0x5200u) << "packet " << i;
        if (video[i].payload == smallKey) switchAt = i;
        if (i == 0) continue;
        // The cast to 16 bits keeps the check valid where the counter wraps: 0 after 65535 still
        // gives 1.
        EXPECT_EQ(static_cast<uint16_t>(video[i].seq - video[i - 1].seq), 1u) << "packet " << i;
        // Taken as a signed difference, an advance from 1000 to 4000 gives -3000, and one across
        // the 32-bit wrap stays negative as well.
        EXPECT_LT(static_cast<int32_t>(video[i - 1].timestamp - video[i].timestamp), 0) << "packet " << i;
    }
    // Zero would mean that the small key frame was not found or had nothing before it; it also
    // keeps the index below in range.
    ASSERT_GT(switchAt, 0u);
    EXPECT_EQ(video[switchAt - 1].payload, fullGoesOn);
}

TEST_F(MediaRoomTest, ASubscribersKeyFrameRequestReachesThePublishersCamera) {
    auto a = joinedPeer("call:keyframe", "alice:1");
    auto b = joinedPeer("call:keyframe", "bob:1");
    a->publish(0x1111, 0x2222);
    ASSERT_TRUE(roomSpinUntil([&] { return a->publisherConnected(); }));
    roomWaitForFlow(*a, *b, true, 0x2222);
    // Starts from zero, so a request counted later can only stem from bob.
    EXPECT_EQ(a->keyFrameRequests(), 0);
    // bob lost a picture and asks for a key frame of the camera he receives,
    // again while none has arrived (an early report may wait for a regular one).
    for (int i = 0; i < 50 && a->keyFrameRequests() == 0; ++i) {
        // Bob names the stream as he sees it; with a single layer it bears the same number as
        // alice's own, 0x2222.
        b->requestKeyFrame(0x2222);
        roomSpinUntil([&] { return a->keyFrameRequests() > 0; }, 300);
    }
    const bool reached = a->keyFrameRequests() > 0;
    EXPECT_TRUE(reached) << "the camera's sender saw no key frame request";
}

TEST_F(MediaRoomTest, ALostCameraPacketIsSentAgainWithTheNumbersTheSubscriberSaw) {
    struct Case {
        const char* what;
        // Left empty for a camera that sends one plain stream; the stream number is then `sendOn`
        // itself.
        std::vector<ScriptedPeer::Layer> layers;
        uint32_t sendOn;  // the stream the lost packet is published on
        int shownWidth;   // 0: the subscriber keeps the full picture
    };
    const Case cases[] = {
        {"a single camera stream", {}, 0x2222, 0},
        // After a layer switch the subscriber's numbers are the room's, not the publisher's.
        {"the small layer after a switch", {{livekit::LOW, 320, 0x5100}, {livekit::HIGH, 1280, 0x5200}}, 0x5100, 300},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string room = "call:nack" + std::to_string(++n);
        auto a = joinedPeer(room, "alice:1");
        auto b = joinedPeer(room, "bob:1");
        a->publish(0x1111, c.layers.empty() ? c.sendOn : 0x5200, c.layers);
        ASSERT_TRUE(roomSpinUntil([&] { return a->publisherConnected(); }));
        // Repeats key frames on one stream until the newest arrives. After a change of size this
        // also proves that the switch is complete, since frames of the small layer are forwarded
        // only from then on.
        auto flowOn = [&](uint32_t ssrc, const std::string& label) {
            std::string key;
            for (int i = 0; i < 500 && (key.empty() || !b->receivedPayload(key)); ++i) {
                key = a->sendVp8(sealFrame(label + std::to_string(i)), ssrc, true);
                roomSpinUntil([&] { return b->receivedPayload(key); }, 20);
            }
            return b->receivedPayload(key);
        };
        ASSERT_TRUE(flowOn(c.layers.empty() ? c.sendOn : 0x5200, "first key "));
        if (c.shownWidth > 0) {
            livekit::SignalRequest settings;
            settings.mutable_track_setting()->add_track_sids(a->publishedSids().at("cam"));
            settings.mutable_track_setting()->set_width(static_cast<uint32_t>(c.shownWidth));
            b->send(settings);
            ASSERT_TRUE(flowOn(c.sendOn, "switched key "));
        }
        // Nothing is really lost: bob receives this packet and later reports it missing, which is
        // how the test learns the number he saw it under.
        const std::string lostPayload = a->sendVp8(sealFrame("the lost one"), c.sendOn, false);
        ASSERT_TRUE(roomSpinUntil([&] { return b->receivedPayload(lostPayload); }));
        // Holds stream and sequence number as they reached bob. After a switch these differ from
        // what alice sent, and the request has to use bob's.
        ReceivedPacket lost;
        for (const auto& p : b->received())
            if (p.payload == lostPayload) lost = p;
        // A retransmission carries the original sequence number ahead of the
        // unchanged payload, on a stream of its own.
        auto resent = [&] {
            for (const auto& p : b->received()) {
                // Skips packets of the original's payload type, because a retransmission has its
                // own, and those too short to hold the two-byte number.
                if (p.payloadType == lost.payloadType || p.payload.size() < 2) continue;
                // The number is stored high byte first: 0x12 and 0x34 give 0x1234. Going through
                // `uint8_t` keeps a byte above 0x7f from turning negative.
                const uint16_t osn = static_cast<uint16_t>((static_cast<uint8_t>(p.payload[0]) << 8) |
                                                           static_cast<uint8_t>(p.payload[1]));
                if (osn == lost.seq && p.payload.substr(2) == lostPayload) return true;
            }
            return false;
        };
        // The request is repeated, up to 20 times 300 ms apart, since either the request or its
        // answer may go astray.
        for (int i = 0; i < 20 && !resent(); ++i) {
            b->requestRetransmission(lost.ssrc, lost.seq);
            roomSpinUntil(resent, 300);
        }
        EXPECT_TRUE(resent()) << "no retransmission of sequence number " << lost.seq << " arrived";
    }
}

TEST_F(MediaRoomTest, AnUnpublishedTrackStopsAndTheOthersSeeItGo) {
    auto a = joinedPeer("voice:unpublish", "alice:1");
    auto b = joinedPeer("voice:unpublish", "bob:1");
    a->publish(0x1111, 0x2222);
    ASSERT_TRUE(roomSpinUntil([&] { return a->publisherConnected(); }));
    roomWaitForFlow(*a, *b, true, 0x2222);
    const std::string camSid = a->publishedSids().at("cam");
    const std::string micSid = a->publishedSids().at("mic");

    a->unpublish(true);
    auto hasTrack = [](const livekit::ParticipantInfo& info, const std::string& sid) {
        for (const auto& t : info.tracks())
            if (t.sid() == sid) return true;
        return false;
    };
    // The latest word on alice lists the microphone and no camera.
    auto aliceNow = [&](const ScriptedPeer& viewer) {
        // Starts with an empty record of version 0. Updates are compared by version and a later
        // message wins a tie, so the result is the newest state even after several updates.
        livekit::ParticipantInfo latest;
        for (const auto& m : viewer.messages())
            if (m.has_update())
                for (const auto& info : m.update().participants())
                    if (info.identity() == "alice:1" && info.version() >= latest.version()) latest = info;
        return latest;
    };
    // The version check matters: before any update the record is empty, and an empty record has no
    // camera either, so the wait would end at once.
    ASSERT_TRUE(roomSpinUntil([&] { return !hasTrack(aliceNow(*b), camSid) && aliceNow(*b).version() > 0; }));
    EXPECT_TRUE(hasTrack(aliceNow(*b), micSid));
    // The room answered the renegotiation and the microphone goes on; nothing
    // of the camera is forwarded any more.
    const std::string late = sealFrame("camera after its removal");
    a->sendVideo(late, 0x2222);
    // A microphone frame sent after the camera frame has arrived, so the room has had time to
    // forward the late one if it were going to.
    roomWaitForFlow(*a, *b, false);
    EXPECT_FALSE(b->receivedPayload(late));
    // A participant who comes later is not offered the camera.
    auto c = joinedPeer("voice:unpublish", "carol:1");
    roomWaitForFlow(*a, *c, false);
    EXPECT_FALSE(hasTrack(aliceNow(*c), camSid));
    // Carol's picture of alice comes first from her join answer, so that list is checked as well
    // as the updates.
    for (const auto& other : c->join().other_participants()) EXPECT_FALSE(hasTrack(other, camSid));
}

TEST(MediaRoomPayloadTypes, OneNumberMeansOneCodecOnASubscribersConnection) {
    struct Case {
        const char* what;
        std::map<int, std::string> used;
        std::string codec;
        // The number the publisher uses; `used` holds what the subscriber's connection has already
        // given out.
        int publisherPt;
        int expected;
    };
    // Fills the dynamic range from 96 to 127 with another codec, so no number remains and the
    // answer must be -1.
    std::map<int, std::string> full;
    for (int pt = 96; pt <= 127; ++pt) full[pt] = "H264/90000";
    // The cases follow the order of preference: the publisher's number if it is free or already
    // means this codec, then a number the codec already has, then the lowest free one. With 96 and
    // 97 taken by others, VP8 gets 98.
    const Case cases[] = {
        {"a free number is kept", {}, "VP8/90000", 96, 96},
        {"the same codec shares its number", {{96, "VP8/90000"}}, "VP8/90000", 96, 96},
        {"a taken number moves to the codec's own", {{96, "opus/48000/2"}, {100, "VP8/90000"}}, "VP8/90000", 96, 100},
        {"else to the lowest free one", {{96, "opus/48000/2"}, {97, "VP9/90000"}}, "VP8/90000", 96, 98},
        {"a clock rate makes another codec", {{111, "opus/48000/2"}}, "opus/16000/2", 111, 96},
        {"no free number is left", full, "VP8/90000", 96, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kavru::mediaroom::subscriberPayloadType(c.used, c.codec, c.publisherPt), c.expected) << c.what;
}

TEST_F(MediaRoomTest, PublishersThatDisagreeOnPayloadTypesReachOneSubscriber) {
    auto a = joinedPeer("voice:payloads", "alice:1");
    auto b = joinedPeer("voice:payloads", "bob:1");
    a->publish(0x1111, 0x2222);
    // Has to come before publishing, as the numbers go into bob's offer. Alice's 111 means audio
    // and 96 video; bob's mean the reverse.
    b->usePayloadTypes(96, 111);  // the other way round
    b->publish(0x3333, 0x4444);
    ASSERT_TRUE(roomSpinUntil([&] { return a->publisherConnected() && b->publisherConnected(); }));
    // Carol joins after both have published, so her connection has to fit two conflicting sets of
    // numbers.
    auto c = joinedPeer("voice:payloads", "carol:1");
    struct Flow {
        ScriptedPeer* from;
        bool video;
        uint32_t ssrc;
        const char* codec;
    };
    const Flow flows[] = {{a.get(), false, 0, "OPUS"},
                          {a.get(), true, 0x2222, "VP8"},
                          {b.get(), false, 0, "OPUS"},
                          {b.get(), true, 0x4444, "VP8"}};
    // Keeps each flow's frames with a pointer to its row; `flows` is a fixed array, so the
    // pointers stay valid.
    std::vector<std::pair<SentFrames, const Flow*>> sent;
    for (const Flow& f : flows) {
        sent.emplace_back(exchangeFrames(*f.from, *c, f.video ? "camera" : "microphone", f.video, f.ssrc), &f);
        ASSERT_TRUE(c->receivedPayload(sent.back().first.sealed.back())) << f.codec << " of " << f.from->sid();
    }
    // carol's description gives each payload type one codec, and every
    // packet arrives with the number of its own codec.
    std::string sdp;
    // Each offer overwrites the one before, which leaves the latest, the one that covers all the
    // tracks carol receives.
    for (const auto& m : c->messages())
        if (m.has_offer()) sdp = m.offer().sdp();
    std::map<int, std::set<std::string>> codecs;
    std::istringstream lines(sdp);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("a=rtpmap:", 0) != 0) continue;
        // Nine characters are the length of the prefix: `a=rtpmap:96 VP8/90000` gives 96, and the
        // text between the space and the slash gives `VP8`.
        const int pt = std::atoi(line.c_str() + 9);
        std::string name = line.substr(line.find(' ') + 1);
        name = name.substr(0, name.find('/'));
        // Descriptions may write codec names in either case, so both sides of the comparison use
        // capitals.
        std::transform(name.begin(), name.end(), name.begin(), ::toupper);
        codecs[pt].insert(name);
    }
    for (const auto& [pt, names] : codecs) EXPECT_EQ(names.size(), 1u) << "payload type " << pt;
    for (const auto& [frames, flow] : sent) {
        for (const auto& p : c->received()) {
            // Carol holds packets of all four flows, so those that do not belong to the current
            // one are passed over.
            if (std::find(frames.sealed.begin(), frames.sealed.end(), p.payload) == frames.sealed.end()) continue;
            EXPECT_EQ(codecs[p.payloadType], std::set<std::string>{flow->codec}) << "payload type " << p.payloadType;
        }
    }
}

TEST_F(MediaRoomTest, MuteAttributesAndPingReachTheRoom) {
    auto a = joinedPeer("voice:state", "alice:1");
    auto b = joinedPeer("voice:state", "bob:1");
    a->publish(0x1111, 0x2222);
    ASSERT_TRUE(roomSpinUntil([&] { return a->publisherConnected(); }));
    const std::string micSid = a->publishedSids().at("mic");
    // Accepts a match in any update about alice, including earlier ones, so each condition must
    // describe something that was not true before.
    auto aliceSeenBy = [&](ScriptedPeer& viewer, const std::function<bool(const livekit::ParticipantInfo&)>& match) {
        return roomSpinUntil([&] {
            return roomSawMessage(viewer, [&](const auto& m) {
                if (!m.has_update()) return false;
                for (const auto& info : m.update().participants())
                    if (info.identity() == "alice:1" && match(info)) return true;
                return false;
            });
        });
    };
    // The published microphone is declared GCM-encrypted to the others.
    EXPECT_TRUE(aliceSeenBy(*b, [&](const auto& info) {
        for (const auto& t : info.tracks())
            if (t.sid() == micSid && t.encryption() == livekit::Encryption::GCM && t.mime_type() == "audio/opus")
                return true;
        return false;
    }));

    livekit::SignalRequest mute;
    mute.mutable_mute()->set_sid(micSid);
    mute.mutable_mute()->set_muted(true);
    a->send(mute);
    EXPECT_TRUE(aliceSeenBy(*b, [&](const auto& info) {
        for (const auto& t : info.tracks())
            if (t.sid() == micSid && t.muted()) return true;
        return false;
    }));

    livekit::SignalRequest attributes;
    (*attributes.mutable_update_metadata()->mutable_attributes())["deafened"] = "true";
    // The number comes back in the room's answer, which ties that answer to this request.
    attributes.mutable_update_metadata()->set_request_id(7);
    a->send(attributes);
    EXPECT_TRUE(aliceSeenBy(*b, [](const auto& info) {
        auto it = info.attributes().find("deafened");
        return it != info.attributes().end() && it->second == "true";
    }));
    EXPECT_TRUE(roomSpinUntil([&] {
        return roomSawMessage(*a, [](const auto& m) {
            return m.has_request_response() && m.request_response().request_id() == 7 &&
                   m.request_response().reason() == livekit::RequestResponse::OK;
        });
    }));
    // An empty value removes the attribute.
    (*attributes.mutable_update_metadata()->mutable_attributes())["deafened"] = "";
    a->send(attributes);
    // Alice's first updates had no attributes either; the version bound keeps one of those from
    // counting as the removal.
    EXPECT_TRUE(aliceSeenBy(*b, [](const auto& info) { return info.attributes().empty() && info.version() > 3; }));

    livekit::SignalRequest ping;
    // The value is echoed in the pong, so the answer can be told from any other.
    ping.set_ping(12345);
    a->send(ping);
    EXPECT_TRUE(roomSpinUntil(
        [&] { return roomSawMessage(*a, [](const auto& m) { return m.has_pong() && m.pong() == 12345; }); }));
}

TEST_F(MediaRoomTest, WithoutAutomaticSubscriptionOnlyChosenTracksArrive) {
    auto a = joinedPeer("voice:admit", "alice:1");
    // Opened by hand, because `joinedPeer` always asks for automatic subscription.
    auto b = peer("voice:admit", "bob:1", true, false);
    b->open();
    ASSERT_TRUE(roomSpinUntil([&] { return b->joined(); }));
    a->publish(0x1111, 0x2222);
    ASSERT_TRUE(roomSpinUntil([&] { return a->publisherConnected(); }));
    // The room announces the tracks but sends no offer for them.
    ASSERT_TRUE(roomSpinUntil([&] {
        // Both tracks are announced, so bob knows what he could choose although nothing is sent to
        // him yet.
        return roomSawMessage(
            *b, [](const auto& m) { return m.has_update() && m.update().participants(0).tracks_size() == 2; });
    }));
    // A participant who takes everything shows when the room has passed a
    // frame: frames of one track arrive in order, so once a later frame has
    // reached it, none sent before the subscription is still on its way.
    auto c = joinedPeer("voice:admit", "carol:1");
    roomWaitForFlow(*a, *c, false);
    const std::string early = sealFrame("before the subscription");
    a->sendAudio(early, 30);
    // Carol holding a later frame proves that the room is done with `early`, so the subscription
    // that follows cannot pick it up.
    roomWaitForFlow(*a, *c, false);

    livekit::SignalRequest subscribe;
    subscribe.mutable_subscription()->set_subscribe(true);
    // Only the microphone is named, which leaves the camera as the track that must stay away.
    subscribe.mutable_subscription()->add_track_sids(a->publishedSids().at("mic"));
    b->send(subscribe);
    roomWaitForFlow(*a, *b, false);
    EXPECT_FALSE(b->receivedPayload(early));
    const std::string camera = sealFrame("camera nobody chose");
    a->sendVideo(camera, 0x2222);
    // The microphone still flows to bob after the camera frame was sent, so its absence is not
    // caused by a broken path.
    roomWaitForFlow(*a, *b, false);
    EXPECT_FALSE(b->receivedPayload(camera));

    // Reuses the same message, which still names the microphone's track.
    subscribe.mutable_subscription()->set_subscribe(false);
    b->send(subscribe);
    // The room answers requests in order: its answer to a later ping means the
    // unsubscription has been taken.
    livekit::SignalRequest ping;
    ping.set_ping(4242);
    b->send(ping);
    ASSERT_TRUE(roomSpinUntil(
        [&] { return roomSawMessage(*b, [](const auto& m) { return m.has_pong() && m.pong() == 4242; }); }));
    const std::string after = sealFrame("after the unsubscription");
    a->sendAudio(after, 30);
    // Carol serves as the marker here, because bob gets no more frames whose arrival could be
    // waited for.
    roomWaitForFlow(*a, *c, false);
    EXPECT_FALSE(b->receivedPayload(after));
}

TEST_F(MediaRoomTest, SignallingThatIsNoRequestClosesTheSocket) {
    struct Case {
        const char* what;
        std::function<void(ScriptedPeer&)> send;
        // The code the room closes with, which tells the client which rule its message broke.
        QWebSocketProtocol::CloseCode code;
    };
    // The last case sends 300 KiB, 307200 bytes, against a limit of 262144.
    const std::vector<Case> cases = {
        {"bytes that are no request", [](ScriptedPeer& p) { p.sendBytes(QByteArray("\xff\xff\xff\xff", 4)); },
         QWebSocketProtocol::CloseCodeProtocolError},
        {"a text message", [](ScriptedPeer& p) { p.sendText("{}"); },
         QWebSocketProtocol::CloseCodeDatatypeNotSupported},
        {"a message over 256 KiB", [](ScriptedPeer& p) { p.sendBytes(QByteArray(300 * 1024, 'x')); },
         QWebSocketProtocol::CloseCodeTooMuchData},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case ends its socket, so the next one needs a new peer, placed in a room of its
        // own.
        auto p = joinedPeer("call:bad" + std::to_string(++n), "mallory:1");
        c.send(*p);
        EXPECT_TRUE(roomSpinUntil([&] { return !p->socketOpen(); })) << c.what;
        // Read only after the socket has closed, when the code is known.
        EXPECT_EQ(p->closeCode(), c.code) << c.what;
    }
    // An offer that is no SDP ends the session with the protocol's reason.
    auto p = joinedPeer("call:badsdp", "mallory:1");
    // This request is well formed as a message and only its description is unusable, so the answer
    // is a leave message instead of a bare close code.
    livekit::SignalRequest offer;
    offer.mutable_offer()->set_type("offer");
    offer.mutable_offer()->set_sdp("not a description");
    p->send(offer);
    EXPECT_TRUE(roomSpinUntil([&] { return p->sawLeave(livekit::STATE_MISMATCH, livekit::LeaveRequest::DISCONNECT); }));
}

#ifdef KAVRU_DEVSERVICE_BIN
// The development service starts the room, names it in room token answers,
// and hands a token secret set by its test control on to it.
TEST(MediaRoomWithService, TheServiceStartsTheRoomAndTheRoomTakesItsTokens) {
    QProcess service;
    service.setProgram(QStringLiteral(KAVRU_DEVSERVICE_BIN));
    service.setArguments({"--port", "0", "--memory", "--test-control"});
    service.setStandardErrorFile(QProcess::nullDevice());
    service.start();
    ASSERT_TRUE(service.waitForStarted(5000));
    QByteArray line;
    // Output may come in pieces, so it is gathered until the line with the port is complete.
    roomSpinUntil([&] {
        line += service.readAllStandardOutput();
        return line.contains('\n');
    });
    const QByteArray prefix = "kavru-devservice listening on 127.0.0.1:";
    ASSERT_TRUE(line.startsWith(prefix)) << line.toStdString();
    const QString base = "http://127.0.0.1:" + QString::fromLatin1(line.mid(prefix.size()).trimmed());

    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(base + "/_test/calls/config"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // Changes the token secret while the room is already known to the service; the answer also
    // gives the address at which the room listens.
    QNetworkReply* reply = nam.post(request, R"({"token_secret":"service secret"})");
    ASSERT_TRUE(roomSpinUntil([&] { return reply->isFinished(); }));
    const auto config = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
    reply->deleteLater();
    ASSERT_TRUE(config.is_object());
    const QString roomUrl = QString::fromStdString(config["livekit_url"].get<std::string>());
    ASSERT_TRUE(roomUrl.startsWith("ws://127.0.0.1:")) << roomUrl.toStdString();

    // Signed with the new secret, so joining proves that the service passed it on to the room.
    ScriptedPeer good(roomUrl, roomTestToken("service secret", "call:svc", "alice:1", true, roomNowSeconds() + 60));
    good.open();
    EXPECT_TRUE(roomSpinUntil([&] { return good.joined(); }));
    // Differs from the good token only in who it names and in its signing secret, so a refusal
    // shows that the new secret replaced the old one.
    ScriptedPeer stale(roomUrl, roomTestToken("service secret", "call:svc", "bob:1", true, roomNowSeconds() + 60,
                                              "the secret before"));
    stale.open();
    EXPECT_TRUE(roomSpinUntil([&] { return stale.socketRefused() || stale.joined(); }));
    EXPECT_FALSE(stale.joined());

    // Asks the service to stop and waits for it, so that a service that does not shut down within
    // 10 s fails the test.
    service.terminate();
    EXPECT_TRUE(service.waitForFinished(10000));
}
#endif

}  // namespace
