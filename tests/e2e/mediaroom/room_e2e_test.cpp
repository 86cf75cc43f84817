// Two or more scripted peers in the loopback media room.
#include "room_server.h"
#include "scripted_peer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>
#include <set>

using namespace kavru::roomtest;

namespace {

const std::string kRoomSecret = "room-test-secret";

int64_t roomNowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

// A stand-in for an encrypted frame: the plaintext sealed under a key the
// room never sees.
std::string sealFrame(const std::string& plaintext) {
    static const std::string key = [] {
        std::string k(crypto_secretbox_KEYBYTES, '\0');
        randombytes_buf(k.data(), k.size());
        return k;
    }();
    std::string nonce(crypto_secretbox_NONCEBYTES, '\0');
    randombytes_buf(nonce.data(), nonce.size());
    std::string out(plaintext.size() + crypto_secretbox_MACBYTES, '\0');
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(plaintext.data()), plaintext.size(),
                          reinterpret_cast<const unsigned char*>(nonce.data()),
                          reinterpret_cast<const unsigned char*>(key.data()));
    return nonce + out;
}

class MediaRoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        kavru::mediaroom::ServerOptions options;
        options.tokenSecret = kRoomSecret;
        options.testControl = true;
        options.departureWaitMs = 60'000;
        server_ = std::make_unique<kavru::mediaroom::RoomServer>(options);
        port_ = server_->listenLoopback(0);
        ASSERT_NE(port_, 0);
    }

    QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(port_); }

    std::unique_ptr<ScriptedPeer> peer(const std::string& room, const std::string& identity, bool canPublish = true,
                                       bool autoSubscribe = true) {
        return std::make_unique<ScriptedPeer>(
            url(), roomTestToken(kRoomSecret, room, identity, canPublish, roomNowSeconds() + 3600), autoSubscribe);
    }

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
        roomSpinUntil([&] { return reply->isFinished(); });
        if (status) *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const auto parsed = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
        reply->deleteLater();
        return parsed;
    }

    std::unique_ptr<kavru::mediaroom::RoomServer> server_;
    quint16 port_ = 0;
    QNetworkAccessManager nam_;
};

struct SentFrames {
    std::vector<std::string> plaintexts;
    std::vector<std::string> sealed;
};

// Sends frames until the receiver holds every one of a window, then returns
// the frames of that window.
SentFrames exchangeFrames(ScriptedPeer& from, ScriptedPeer& to, const std::string& label, bool video,
                          uint32_t videoSsrc = 0) {
    SentFrames out;
    for (int round = 0; round < 200; ++round) {
        const std::string plain = label + " frame " + std::to_string(round);
        const std::string sealed = sealFrame(plain);
        if (video)
            from.sendVideo(sealed, videoSsrc);
        else
            from.sendAudio(sealed, 30);
        out.plaintexts.push_back(plain);
        out.sealed.push_back(sealed);
        roomSpinUntil([] { return false; }, 10);
        if (to.receivedPayload(sealed)) break;
    }
    return out;
}

TEST_F(MediaRoomTest, TwoPeersReceiveEachOthersFramesByteForByte) {
    auto a = joinedPeer("call:one", "alice:1");
    auto b = joinedPeer("call:one", "bob:1");
    EXPECT_EQ(b->join().other_participants_size(), 1);
    EXPECT_EQ(b->join().other_participants(0).identity(), "alice:1");
    a->publish(0x1111, 0x2222);
    b->publish(0x3333, 0x4444);
    ASSERT_TRUE(roomSpinUntil([&] { return a->publisherConnected() && b->publisherConnected(); }));

    int status = 0;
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
    for (int i = 0; i < 20; ++i) {
        burst.push_back(sealFrame("alice burst " + std::to_string(i)));
        a->sendVideo(burst.back(), 0x2222);
    }
    ASSERT_TRUE(roomSpinUntil([&] {
        for (const auto& f : burst)
            if (!b->receivedPayload(f)) return false;
        return true;
    }));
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
        std::string raw(text.size(), '\0');
        size_t len = 0;
        ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), text.data(), text.size(),
                                    nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
                  0);
        raw.resize(len);
        EXPECT_FALSE(plaintexts.count(raw)) << "a plaintext frame was forwarded";
        for (const auto& p : plaintexts) EXPECT_EQ(raw.find(p), std::string::npos);
        ++seen;
    }
    EXPECT_GT(seen, 0u);
}

}  // namespace
