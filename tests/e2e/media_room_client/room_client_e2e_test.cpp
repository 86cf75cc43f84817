// Clients of the loopback media room, each with its own frame keys, in one
// room: sealed Opus crosses the room and is heard only under the right key;
// the room's endings and a dropped socket reach the client as such.
#include "platform/media_room/room_client.h"
#include "tests/e2e/media_room_rig.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <QDateTime>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <memory>
#include <numbers>

using namespace kavru::media_room;

namespace {

const std::string kClientRoomSecret = "client-room-secret";

std::string clientRoomToken(const std::string& room, const std::string& identity) {
    return kavru::test::signedRoomToken(kClientRoomSecret, room, identity);
}

kavru::SecureBytes clientFrameKey(uint8_t fill) {
    kavru::SecureBytes key(kFrameKeySize);
    std::memset(key.data(), fill, key.size());
    return key;
}

double clientPeakDbfs(const std::vector<int16_t>& samples) {
    int peak = 0;
    for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak == 0 ? -200.0 : 20 * std::log10(peak / 32768.0);
}

AudioSourceFactory clientTone(double frequency) {
    return [frequency] {
        GstElement* src = gst_element_factory_make("audiotestsrc", nullptr);
        if (src) g_object_set(src, "is-live", TRUE, "freq", frequency, "volume", 0.5, "wave", 0, nullptr);
        return src;
    };
}

class ClientRecorder : public RoomClientHandler {
public:
    void onConnected() override { connected = true; }
    void onRemoteAudio(const std::string& identity) override { remoteAudio.insert(identity); }
    void onResuming() override { resuming = true; }
    void onResumed() override { resumed = true; }
    void onRestarting() override { restarting = true; }
    void onRestarted() override { restarted = true; }
    void onEnded(RoomEnding ending) override { this->ending = ending; }
    void onLost(const std::string& why) override { lost = why; }
    void onSpeakersChanged(const std::set<std::string>& identities) override { speakers = identities; }
    void onCryptorState(const std::string& identity, FrameCryptorState state) override {
        cryptorStates[identity] = state;
    }
    void onTrackPaused(const std::string& trackSid, bool paused) override { this->paused[trackSid] = paused; }
    void onScreenShareFailed(const std::string& why) override { shareFailure = why; }
    void onCameraFailed(const std::string& why) override { cameraFailure = why; }

    bool connected = false;
    bool resuming = false;
    bool resumed = false;
    bool restarting = false;
    bool restarted = false;
    std::optional<RoomEnding> ending;
    std::optional<std::string> lost;
    std::optional<std::string> shareFailure;
    std::optional<std::string> cameraFailure;
    std::set<std::string> remoteAudio;
    std::set<std::string> speakers;
    std::map<std::string, bool> paused;
    std::map<std::string, FrameCryptorState> cryptorStates;
};

struct TestParticipant {
    std::shared_ptr<FrameKeyProvider> keys = std::make_shared<FrameKeyProvider>();
    ClientRecorder events;
    std::unique_ptr<RoomClient> client = std::make_unique<RoomClient>(keys, events);
};

class MediaRoomClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(room_.start(kClientRoomSecret, {"--test-control", "--departure-wait-ms", "60000"}));
        port_ = room_.port();
    }

    void join(TestParticipant& p, const std::string& room, const std::string& identity,
              AudioSourceFactory microphone = {}, CameraCapture camera = {}) {
        RoomJoin j;
        j.url = QStringLiteral("ws://127.0.0.1:%1").arg(port_);
        j.token = QString::fromStdString(clientRoomToken(room, identity));
        j.transport.loopbackOnly = true;
        p.client->connect(j, std::move(microphone), std::move(camera));
        ASSERT_TRUE(kavru::test::spinUntil([&] { return p.events.connected; })) << identity << " did not join";
    }

    int control(const std::string& path, const nlohmann::json& body) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_) + QString::fromStdString(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = nam_.post(request, QByteArray::fromStdString(body.dump()));
        kavru::test::spinUntil([&] { return reply->isFinished(); });
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    }

    nlohmann::json controlGet(const std::string& path) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_) + QString::fromStdString(path)));
        QNetworkReply* reply = nam_.get(request);
        kavru::test::spinUntil([&] { return reply->isFinished(); });
        const auto parsed = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
        reply->deleteLater();
        return parsed;
    }

    kavru::test::MediaRoomProcess room_;
    quint16 port_ = 0;
    QNetworkAccessManager nam_;
};

// Collects what `at` decoded of `from` until a second of it arrived.
std::vector<int16_t> clientHear(TestParticipant& at, const std::string& from, int timeoutMs = 20000) {
    std::vector<int16_t> heard;
    kavru::test::spinUntil(
        [&] {
            auto more = at.client->takeDecodedAudio(from);
            heard.insert(heard.end(), more.begin(), more.end());
            return heard.size() >= 48000;
        },
        timeoutMs);
    return heard;
}

// A camera of this size: a moving test pattern.
CameraCapture clientCamera(int width, int height) {
    CameraCapture camera;
    camera.width = width;
    camera.height = height;
    camera.source = [] {
        GstElement* src = gst_element_factory_make("videotestsrc", nullptr);
        if (src) gst_util_set_object_arg(G_OBJECT(src), "pattern", "ball");
        if (src) g_object_set(src, "is-live", TRUE, nullptr);
        return src;
    };
    return camera;
}

// Sizes of the frames `at` decoded of `from` once `enough` of them arrived.
std::vector<DecodedVideoFrame> clientSee(TestParticipant& at, const std::string& from, std::size_t enough = 30,
                                         int timeoutMs = 20000) {
    std::vector<DecodedVideoFrame> seen;
    kavru::test::spinUntil(
        [&] {
            auto more = at.client->takeDecodedVideo(from);
            seen.insert(seen.end(), more.begin(), more.end());
            return seen.size() >= enough;
        },
        timeoutMs);
    return seen;
}

}  // namespace

TEST_F(MediaRoomClientTest, ACameraIsSeenAtItsSizeUnderTheRightKeyAndItsSmallLayerOnAsk) {
    TestParticipant a, b, c;
    for (TestParticipant* p : {&a, &b}) p->keys->setKey(clientFrameKey(0xA1), 2, "alice:1");
    c.keys->setKey(clientFrameKey(0x5E), 2, "alice:1");
    a.client->setOwnKeyIndex(2);
    join(b, "call:camera", "bob:1");
    join(c, "call:camera", "carol:1");
    join(a, "call:camera", "alice:1", {}, clientCamera(640, 360));

    // The full layer is forwarded by default: every frame decodes at the captured size.
    const auto full = clientSee(b, "alice:1");
    ASSERT_GE(full.size(), 30u);
    for (const auto& f : full) EXPECT_EQ(f, (DecodedVideoFrame{640, 360}));
    EXPECT_EQ(b.client->droppedFrames("alice:1"), 0u);
    EXPECT_EQ(a.events.cryptorStates[""], FrameCryptorState::Ok);

    // Under a wrong key nothing decodes; the frames are dropped and counted.
    ASSERT_TRUE(kavru::test::spinUntil([&] { return c.client->droppedFrames("alice:1") > 0; }));
    EXPECT_TRUE(c.client->takeDecodedVideo("alice:1").empty());
    EXPECT_EQ(c.events.cryptorStates["alice:1"], FrameCryptorState::DecryptionFailed);

    // Shown small, the camera arrives from its small layer: the room asks
    // that layer for a key frame and forwards it from there.
    b.client->setTrackSettings(a.client->cameraTrackSid(), false, 320, 180);
    bool switched = false;
    ASSERT_TRUE(kavru::test::spinUntil(
        [&] {
            const auto more = b.client->takeDecodedVideo("alice:1");
            switched = switched || std::any_of(more.begin(), more.end(), [](const DecodedVideoFrame& f) {
                           return f == DecodedVideoFrame{480, 270};
                       });
            return switched;
        },
        6000))
        << "no key frame of the small layer came before the encoder's own interval";
    const auto small = clientSee(b, "alice:1", 10);
    ASSERT_GE(small.size(), 10u);
    for (const auto& f : small) EXPECT_EQ(f, (DecodedVideoFrame{480, 270}));
    EXPECT_TRUE(c.client->takeDecodedVideo("alice:1").empty());
}

TEST_F(MediaRoomClientTest, TwoClientsHearEachOthersToneUnderTheirKeys) {
    TestParticipant a, b;
    for (TestParticipant* p : {&a, &b}) {
        p->keys->setKey(clientFrameKey(0xA1), 3, "alice:1");
        p->keys->setKey(clientFrameKey(0xB2), 5, "bob:1");
    }
    a.client->setOwnKeyIndex(3);
    b.client->setOwnKeyIndex(5);
    join(a, "call:tone", "alice:1", clientTone(440));
    join(b, "call:tone", "bob:1", clientTone(660));

    ASSERT_TRUE(kavru::test::spinUntil(
        [&] { return b.events.remoteAudio.count("alice:1") && a.events.remoteAudio.count("bob:1"); }));
    // The first decoded moments may be the decoder settling: listen past them.
    clientHear(b, "alice:1");
    clientHear(a, "bob:1");
    const auto atB = clientHear(b, "alice:1");
    const auto atA = clientHear(a, "bob:1");
    ASSERT_GE(atB.size(), 48000u);
    ASSERT_GE(atA.size(), 48000u);
    // Each tone is sent at half scale (about 0.0625 here) and the other one is absent.
    EXPECT_GT(kavru::test::goertzel(atB, 440), 1000 * kavru::test::goertzel(atB, 660));
    EXPECT_GT(kavru::test::goertzel(atB, 440), 0.03);
    EXPECT_GT(kavru::test::goertzel(atA, 660), 1000 * kavru::test::goertzel(atA, 440));
    EXPECT_GT(kavru::test::goertzel(atA, 660), 0.03);
    EXPECT_EQ(b.client->droppedFrames("alice:1"), 0u);
    EXPECT_EQ(a.events.cryptorStates[""], FrameCryptorState::Ok);
    EXPECT_EQ(b.events.cryptorStates["alice:1"], FrameCryptorState::Ok);
    // The tones' audio levels ride with them: each sees the other speaking.
    EXPECT_TRUE(
        kavru::test::spinUntil([&] { return b.events.speakers.count("alice:1") && a.events.speakers.count("bob:1"); }));
}

TEST_F(MediaRoomClientTest, AParticipantsVolumeScalesTheirSoundFromItsFirstMoment) {
    TestParticipant a, b;
    for (TestParticipant* p : {&a, &b}) p->keys->setKey(clientFrameKey(0xA1), 0, "alice:1");
    a.client->setOwnKeyIndex(0);
    // Asked before alice is heard at all.
    b.client->setPlaybackVolume("alice:1", 0.25);
    join(b, "call:volume", "bob:1");
    join(a, "call:volume", "alice:1", clientTone(440));
    ASSERT_TRUE(kavru::test::spinUntil([&] { return b.events.remoteAudio.count("alice:1"); }));
    clientHear(b, "alice:1");
    const double quarter = kavru::test::goertzel(clientHear(b, "alice:1"), 440);

    b.client->setPlaybackVolume("alice:1", 1.0);
    clientHear(b, "alice:1");
    const double full = kavru::test::goertzel(clientHear(b, "alice:1"), 440);
    EXPECT_GT(full, 0.03);
    // The detector answers power: a quarter of the amplitude is a sixteenth of it.
    EXPECT_NEAR(quarter / full, 0.25 * 0.25, 0.02);

    b.client->setPlaybackVolume("alice:1", 0.0);
    clientHear(b, "alice:1");
    EXPECT_LT(kavru::test::goertzel(clientHear(b, "alice:1"), 440), 0.001);
}

TEST_F(MediaRoomClientTest, TheRoomForwardsOnlyFramesSealedUnderTheSendersKey) {
    // Declared before the participants: alice's media thread reports her
    // frames here until she is gone.
    std::mutex plainMutex;
    std::vector<kavru::Bytes> plain;
    TestParticipant a, b;
    a.keys->setKey(clientFrameKey(0xA1), 7, "alice:1");
    b.keys->setKey(clientFrameKey(0xA1), 7, "alice:1");
    a.client->setOwnKeyIndex(7);
    a.client->observeOwnFrames([&](const kavru::Bytes& frame) {
        std::lock_guard lock(plainMutex);
        plain.push_back(frame);
    });
    ASSERT_EQ(control("/_test/tap", {{"room", "call:tap"}, {"on", true}}), 404);  // no such room yet
    join(b, "call:tap", "bob:1");
    ASSERT_EQ(control("/_test/tap", {{"room", "call:tap"}, {"on", true}}), 200);
    join(a, "call:tap", "alice:1", clientTone(440));
    ASSERT_GE(clientHear(b, "alice:1").size(), 48000u);

    const auto tap = controlGet("/_test/tap?room=call:tap");
    ASSERT_TRUE(tap.contains("payloads"));
    ASSERT_FALSE(tap["payloads"].empty());
    FrameKeyProvider aliceKeys;
    aliceKeys.setKey(clientFrameKey(0xA1), 7, "alice:1");
    FrameCryptor opener(aliceKeys, "alice:1");
    std::lock_guard lock(plainMutex);
    ASSERT_FALSE(plain.empty());
    for (const auto& encoded : tap["payloads"]) {
        const std::string text = encoded.get<std::string>();
        kavru::Bytes raw(text.size());
        size_t len = 0;
        ASSERT_EQ(sodium_base642bin(raw.data(), raw.size(), text.data(), text.size(), nullptr, &len, nullptr,
                                    sodium_base64_VARIANT_ORIGINAL),
                  0);
        raw.resize(len);
        EXPECT_TRUE(opener.decrypt(FrameCodec::Opus, raw).ok()) << "a forwarded frame does not open under alice's key";
        for (const auto& p : plain)
            ASSERT_EQ(std::search(raw.begin(), raw.end(), p.begin(), p.end()), raw.end())
                << "a plaintext frame was forwarded";
    }
}

TEST_F(MediaRoomClientTest, MutingAndSubscribingReachTheRoom) {
    TestParticipant a, c;
    for (TestParticipant* p : {&a, &c}) p->keys->setKey(clientFrameKey(0xA1), 0, "alice:1");
    join(a, "call:mute", "alice:1", clientTone(440));
    // carol subscribes by hand: nothing arrives until she asks for alice's microphone.
    RoomJoin j;
    j.url = QStringLiteral("ws://127.0.0.1:%1").arg(port_);
    j.token = QString::fromStdString(clientRoomToken("call:mute", "carol:1"));
    j.autoSubscribe = false;
    j.transport.loopbackOnly = true;
    c.client->connect(j);
    ASSERT_TRUE(kavru::test::spinUntil([&] { return c.events.connected; }));
    std::string micSid;
    ASSERT_TRUE(kavru::test::spinUntil([&] {
        for (const auto& [sid, peer] : c.client->peers())
            for (const auto& t : peer.tracks)
                if (peer.identity == "alice:1" && t.type() == livekit::AUDIO) micSid = t.sid();
        return !micSid.empty();
    }));
    EXPECT_EQ(micSid, a.client->microphoneTrackSid());
    EXPECT_FALSE(c.events.remoteAudio.count("alice:1"));
    c.client->setSubscribed(micSid, true);
    ASSERT_GE(clientHear(c, "alice:1").size(), 48000u);

    a.client->setMuted(true);
    const auto aliceMicMuted = [&] {
        for (const auto& [sid, peer] : c.client->peers())
            for (const auto& t : peer.tracks)
                if (t.sid() == micSid) return t.muted();
        return false;
    };
    EXPECT_TRUE(kavru::test::spinUntil(aliceMicMuted));
    // Muted, the microphone sends silence: carol stops seeing alice speak.
    EXPECT_TRUE(kavru::test::spinUntil([&] { return c.events.speakers.count("alice:1") == 0; }));
    a.client->setMuted(false);
    EXPECT_TRUE(kavru::test::spinUntil([&] { return !aliceMicMuted(); }));

    // Paused by carol's track settings, then forwarded again.
    c.client->setTrackSettings(micSid, true, 0, 0);
    EXPECT_TRUE(kavru::test::spinUntil([&] { return c.events.paused.count(micSid) && c.events.paused[micSid]; }));
    c.client->setTrackSettings(micSid, false, 0, 0);
    EXPECT_TRUE(kavru::test::spinUntil([&] { return !c.events.paused[micSid]; }));
    c.client->takeDecodedAudio("alice:1");
    EXPECT_GE(clientHear(c, "alice:1").size(), 48000u);

    // Attributes written by one participant reach the others.
    a.client->setAttributes({{"deafened", "true"}});
    EXPECT_TRUE(kavru::test::spinUntil([&] {
        for (const auto& [sid, peer] : c.client->peers())
            if (peer.identity == "alice:1" && peer.attributes.count("deafened"))
                return peer.attributes.at("deafened") == "true";
        return false;
    }));
}

TEST_F(MediaRoomClientTest, AWrongKeyForTheSenderGivesSilenceAndCountsDrops) {
    TestParticipant a, b;
    a.keys->setKey(clientFrameKey(0xA1), 2, "alice:1");
    b.keys->setKey(clientFrameKey(0x5E), 2, "alice:1");  // not alice's key
    a.client->setOwnKeyIndex(2);
    join(a, "call:wrong", "alice:1", clientTone(440));
    join(b, "call:wrong", "bob:1");
    ASSERT_TRUE(kavru::test::spinUntil([&] { return b.events.remoteAudio.count("alice:1") > 0; }));
    ASSERT_TRUE(kavru::test::spinUntil([&] { return b.client->droppedFrames("alice:1") > 50; }));
    const auto heard = b.client->takeDecodedAudio("alice:1");
    EXPECT_LT(clientPeakDbfs(heard), -60.0);
    EXPECT_FALSE(a.events.lost.has_value());
    EXPECT_EQ(b.events.cryptorStates["alice:1"], FrameCryptorState::DecryptionFailed);
}

TEST_F(MediaRoomClientTest, WithoutAnOwnKeyNothingIsSentAndTheSenderSaysSo) {
    TestParticipant a, b;
    b.keys->setKey(clientFrameKey(0xA1), 0, "alice:1");
    join(b, "call:nokey", "bob:1");
    join(a, "call:nokey", "alice:1", clientTone(440));
    ASSERT_TRUE(kavru::test::spinUntil([&] { return a.events.cryptorStates.count(""); }));
    EXPECT_EQ(a.events.cryptorStates[""], FrameCryptorState::MissingKey);
    // Once the key is there the frames go out sealed under it.
    a.keys->setKey(clientFrameKey(0xA1), 0, "alice:1");
    ASSERT_TRUE(kavru::test::spinUntil([&] { return a.events.cryptorStates[""] == FrameCryptorState::Ok; }));
    EXPECT_GE(clientHear(b, "alice:1").size(), 48000u);
}

TEST_F(MediaRoomClientTest, TheRoomsEndingsReachTheClient) {
    struct Case {
        const char* path;
        RoomEnding ending;
    };
    const Case cases[] = {{"/_test/kick", RoomEnding::ejected}, {"/_test/delete_room", RoomEnding::roomDeleted}};
    int round = 0;
    for (const Case& c : cases) {
        const std::string room = "call:end" + std::to_string(round++);
        TestParticipant a;
        join(a, room, "alice:1");
        ASSERT_EQ(control(c.path, {{"room", room}, {"identity", "alice:1"}}), 200) << c.path;
        ASSERT_TRUE(kavru::test::spinUntil([&] { return a.events.ending.has_value(); })) << c.path;
        EXPECT_EQ(*a.events.ending, c.ending) << c.path;
        EXPECT_FALSE(a.events.lost.has_value()) << c.path;
    }
}

TEST_F(MediaRoomClientTest, ADroppedSocketIsResumedAndARoomRestartJoinsAgain) {
    TestParticipant a, b;
    for (TestParticipant* p : {&a, &b}) p->keys->setKey(clientFrameKey(0xA1), 0, "alice:1");
    join(a, "call:back", "alice:1", clientTone(440));
    join(b, "call:back", "bob:1");
    ASSERT_GE(clientHear(b, "alice:1").size(), 48000u);
    const std::string sid = a.client->sid();

    ASSERT_EQ(control("/_test/drop_socket", {{"room", "call:back"}, {"identity", "alice:1"}}), 200);
    ASSERT_TRUE(kavru::test::spinUntil([&] { return a.events.resumed; }));
    EXPECT_TRUE(a.events.resuming);
    EXPECT_FALSE(a.events.restarting);
    EXPECT_EQ(a.client->sid(), sid);
    // The media went on meanwhile.
    b.client->takeDecodedAudio("alice:1");
    EXPECT_GE(clientHear(b, "alice:1").size(), 48000u);

    // A stalled room pauses the track and then forwards it again; nothing is lost.
    const std::string micSid = a.client->microphoneTrackSid();
    ASSERT_EQ(control("/_test/stall", {{"room", "call:back"}, {"ms", 500}}), 200);
    EXPECT_TRUE(kavru::test::spinUntil([&] { return b.events.paused.count(micSid) && b.events.paused[micSid]; }));
    EXPECT_TRUE(kavru::test::spinUntil([&] { return !b.events.paused[micSid]; }));
    b.client->takeDecodedAudio("alice:1");
    EXPECT_GE(clientHear(b, "alice:1").size(), 48000u);
    EXPECT_FALSE(a.events.lost.has_value() || b.events.lost.has_value());

    ASSERT_EQ(control("/_test/restart", {{"room", "call:back"}, {"identity", "alice:1"}}), 200);
    ASSERT_TRUE(kavru::test::spinUntil([&] { return a.events.restarted; }));
    EXPECT_TRUE(a.client->connected());
    EXPECT_FALSE(a.events.lost.has_value());
    ASSERT_TRUE(kavru::test::spinUntil([&] {
        for (const auto& [peerSid, peer] : a.client->peers())
            if (peer.identity == "bob:1") return true;
        return false;
    }));
    // The microphone is published again in the new session.
    b.client->takeDecodedAudio("alice:1");
    const auto again = clientHear(b, "alice:1");
    ASSERT_GE(again.size(), 48000u);
    EXPECT_GT(kavru::test::goertzel(again, 440), 0.005);
}

TEST_F(MediaRoomClientTest, AScreenShareArrivesInVp9AtItsDeclaredSizeUnderTheSharersKeyAndLeavesWhenStopped) {
    TestParticipant a, b, c;
    for (TestParticipant* p : {&a, &b}) p->keys->setKey(clientFrameKey(0xA1), 4, "alice:1");
    c.keys->setKey(clientFrameKey(0x5E), 4, "alice:1");
    a.client->setOwnKeyIndex(4);
    join(b, "call:share", "bob:1");
    join(c, "call:share", "carol:1");
    join(a, "call:share", "alice:1");

    // No display here: a moving test picture stands in for the screen.
    ScreenShareCapture share;
    share.source = clientCamera(0, 0).source;
    share.width = 1280;
    share.height = 720;
    share.frameRate = 15;
    share.maxBitrate = 5'000'000;
    a.client->startScreenShare(share);

    const auto seen = clientSee(b, "alice:1", 15);
    ASSERT_GE(seen.size(), 15u) << "no share frame was decoded";
    for (const auto& f : seen) EXPECT_EQ(f, (DecodedVideoFrame{1280, 720}));
    EXPECT_EQ(b.client->droppedFrames("alice:1"), 0u);
    EXPECT_EQ(a.events.cryptorStates[""], FrameCryptorState::Ok);
    ASSERT_FALSE(a.client->screenShareTrackSid().empty());
    const auto sharedTrack = [&](TestParticipant& at) {
        for (const auto& [sid, peer] : at.client->peers())
            for (const auto& t : peer.tracks)
                if (peer.identity == "alice:1" && t.source() == livekit::SCREEN_SHARE) return t;
        return livekit::TrackInfo{};
    };
    ASSERT_TRUE(kavru::test::spinUntil([&] { return !sharedTrack(b).sid().empty(); }));
    EXPECT_EQ(sharedTrack(b).mime_type(), "video/VP9");
    EXPECT_EQ(sharedTrack(b).encryption(), livekit::Encryption::GCM);

    // Under a wrong key nothing decodes; the frames are dropped and counted.
    ASSERT_TRUE(kavru::test::spinUntil([&] { return c.client->droppedFrames("alice:1") > 0; }));
    EXPECT_TRUE(c.client->takeDecodedVideo("alice:1").empty());

    // Moved to another screen of another size: the same track carries it.
    const std::string track = a.client->screenShareTrackSid();
    ScreenShareCapture moved = share;
    moved.width = 640;
    moved.height = 360;
    a.client->moveScreenShare(moved);
    bool resized = false;
    ASSERT_TRUE(kavru::test::spinUntil([&] {
        const auto more = b.client->takeDecodedVideo("alice:1");
        resized = resized || std::any_of(more.begin(), more.end(), [](const DecodedVideoFrame& f) {
                      return f == DecodedVideoFrame{640, 360};
                  });
        return resized;
    })) << "the moved share never arrived at its new size";
    EXPECT_EQ(a.client->screenShareTrackSid(), track);
    EXPECT_EQ(sharedTrack(b).sid(), track);
    EXPECT_EQ(b.client->droppedFrames("alice:1"), 0u);

    // Stopped: the track leaves the room.
    a.client->stopScreenShare();
    EXPECT_TRUE(a.client->screenShareTrackSid().empty());
    ASSERT_TRUE(kavru::test::spinUntil([&] { return sharedTrack(b).sid().empty(); }));

    // Shared again, it arrives again on a new track.
    a.client->startScreenShare(share);
    EXPECT_GE(clientSee(b, "alice:1", 5).size(), 5u);
}

TEST_F(MediaRoomClientTest, AScreenShareThatCannotStartEndsAloneAndTheRoomGoesOn) {
    struct Case {
        const char* name;
        VideoSourceFactory source;
    };
    const Case cases[] = {
        {"no capture element", [] { return static_cast<GstElement*>(nullptr); }},
        {"a capture that fails once started",
         [] {
             GstElement* src = gst_element_factory_make("filesrc", nullptr);
             if (src) g_object_set(src, "location", "/nonexistent/kavru-screen", nullptr);
             return src;
         }},
    };
    TestParticipant a, b;
    for (TestParticipant* p : {&a, &b}) p->keys->setKey(clientFrameKey(0xA1), 1, "alice:1");
    a.client->setOwnKeyIndex(1);
    join(b, "call:share-fails", "bob:1");
    join(a, "call:share-fails", "alice:1", clientTone(440));
    ScreenShareCapture share;
    share.width = 640;
    share.height = 360;
    share.frameRate = 15;
    share.maxBitrate = 1'000'000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.events.shareFailure.reset();
        share.source = c.source;
        a.client->startScreenShare(share);
        ASSERT_TRUE(kavru::test::spinUntil([&] { return a.events.shareFailure.has_value(); }));
        EXPECT_TRUE(a.client->screenShareTrackSid().empty());
        EXPECT_TRUE(a.client->connected());
        EXPECT_FALSE(a.events.lost) << *a.events.lost;
    }
    // The room goes on: alice is still heard.
    clientHear(b, "alice:1");
    EXPECT_GT(kavru::test::goertzel(clientHear(b, "alice:1"), 440), 0.03);
}

TEST_F(MediaRoomClientTest, ACameraTurnedOnInTheRoomIsSeenDecryptedAndLeavesWithItsDeviceWhenTurnedOff) {
    TestParticipant a, b;
    for (TestParticipant* p : {&a, &b}) p->keys->setKey(clientFrameKey(0xA1), 3, "alice:1");
    a.client->setOwnKeyIndex(3);
    join(b, "call:camera-on", "bob:1");
    join(a, "call:camera-on", "alice:1", clientTone(440));
    const auto cameraTrack = [&](TestParticipant& at) {
        for (const auto& [sid, peer] : at.client->peers())
            for (const auto& t : peer.tracks)
                if (peer.identity == "alice:1" && t.source() == livekit::CAMERA) return t;
        return livekit::TrackInfo{};
    };
    // The capture is watched: stopped, it has let its device go.
    std::vector<GstElement*> captures;
    std::mutex capturesMutex;
    CameraCapture camera = clientCamera(640, 360);
    camera.source = [&, make = camera.source] {
        GstElement* src = make();
        std::lock_guard lock(capturesMutex);
        captures.push_back(GST_ELEMENT(gst_object_ref(src)));
        return src;
    };
    const auto allStopped = [&] {
        std::lock_guard lock(capturesMutex);
        return std::all_of(captures.begin(), captures.end(), [](GstElement* e) {
            GstState state = GST_STATE_VOID_PENDING;
            gst_element_get_state(e, &state, nullptr, 0);
            return state == GST_STATE_NULL && GST_OBJECT_PARENT(e) == nullptr;
        });
    };

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first on" : "on again");
        a.client->startCamera(camera);
        const auto seen = clientSee(b, "alice:1", 15);
        ASSERT_GE(seen.size(), 15u) << "no camera frame was decoded";
        for (const auto& f : seen) EXPECT_EQ(f, (DecodedVideoFrame{640, 360}));
        EXPECT_EQ(b.client->droppedFrames("alice:1"), 0u);
        EXPECT_EQ(a.events.cryptorStates[""], FrameCryptorState::Ok);
        ASSERT_FALSE(a.client->cameraTrackSid().empty());
        ASSERT_TRUE(kavru::test::spinUntil([&] { return cameraTrack(b).sid() == a.client->cameraTrackSid(); }));
        EXPECT_EQ(cameraTrack(b).encryption(), livekit::Encryption::GCM);

        a.client->stopCamera();
        EXPECT_TRUE(a.client->cameraTrackSid().empty());
        EXPECT_FALSE(a.client->cameraOn());
        ASSERT_TRUE(kavru::test::spinUntil([&] { return cameraTrack(b).sid().empty(); }))
            << "the camera's track stayed in the room";
        ASSERT_TRUE(kavru::test::spinUntil(allStopped)) << "the camera was not let go";
    }
    for (GstElement* e : captures) gst_object_unref(e);
    // The room went on through it all: alice is still heard.
    EXPECT_TRUE(a.client->connected());
    EXPECT_FALSE(a.events.lost);
    EXPECT_GT(kavru::test::goertzel(clientHear(b, "alice:1"), 440), 0.03);
}

TEST_F(MediaRoomClientTest, ACameraThatCannotStartEndsAloneAndTheRoomGoesOn) {
    struct Case {
        const char* name;
        bool atJoin;
        VideoSourceFactory source;
    };
    const VideoSourceFactory noCapture = [] { return static_cast<GstElement*>(nullptr); };
    const VideoSourceFactory failingCapture = [] {
        GstElement* src = gst_element_factory_make("filesrc", nullptr);
        if (src) g_object_set(src, "location", "/nonexistent/kavru-camera", nullptr);
        return src;
    };
    const Case cases[] = {
        {"no capture element at the join", true, noCapture},
        {"no capture element in the room", false, noCapture},
        {"a capture that fails once started", false, failingCapture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestParticipant a, b;
        for (TestParticipant* p : {&a, &b}) p->keys->setKey(clientFrameKey(0xA1), 1, "alice:1");
        a.client->setOwnKeyIndex(1);
        const std::string room = std::string("call:camera-fails-") + (c.atJoin ? "join" : "room") + c.name[0];
        join(b, room, "bob:1");
        CameraCapture camera = clientCamera(640, 360);
        camera.source = c.source;
        join(a, room, "alice:1", clientTone(440), c.atJoin ? camera : CameraCapture{});
        if (!c.atJoin) a.client->startCamera(camera);
        ASSERT_TRUE(kavru::test::spinUntil([&] { return a.events.cameraFailure.has_value(); }));
        EXPECT_FALSE(a.client->cameraOn());
        EXPECT_TRUE(a.client->cameraTrackSid().empty());
        EXPECT_TRUE(a.client->connected());
        EXPECT_FALSE(a.events.lost) << *a.events.lost;
        // The room goes on: alice is still heard, and a working camera is seen.
        EXPECT_GT(kavru::test::goertzel(clientHear(b, "alice:1"), 440), 0.03);
        a.client->startCamera(clientCamera(320, 180));
        EXPECT_GE(clientSee(b, "alice:1", 5).size(), 5u);
    }
}
