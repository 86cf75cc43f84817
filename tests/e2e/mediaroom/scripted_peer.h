// A scripted room participant for the end-to-end tests: speaks the room's
// signalling over a real WebSocket, publishes through its own webrtcbin by
// pushing ready-made RTP packets (their payloads stand in for encrypted
// frames) and records every RTP packet its subscriber connection receives.
#pragma once

#include "media_protocol/room_signal.pb.h"
#include "rtc.h"

#include <QObject>
#include <QWebSocket>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavru::roomtest {

// Waits on the event loop until done() or the deadline; false on the deadline.
bool roomSpinUntil(const std::function<bool()>& done, int timeoutMs = 15000);

// An HS256 room token as the development service issues them.
std::string roomTestToken(const std::string& secret, const std::string& room, const std::string& identity,
                          bool canPublish, int64_t expiresAt, const std::string& signWith = {});

struct ReceivedPacket {
    uint32_t ssrc = 0;
    int payloadType = 0;
    uint16_t seq = 0;
    uint32_t timestamp = 0;
    std::string payload;
    int64_t arrivalUs = 0;  // steady clock
};

class ScriptedPeer : public QObject {
public:
    ScriptedPeer(QString roomUrl, std::string token, bool autoSubscribe = true);
    ~ScriptedPeer() override;

    // Opens the signalling socket; with resume, as a resume of the current session.
    void open(bool resume = false);
    // Takes over another peer's session, so that open(true) resumes it.
    void adoptSession(const livekit::JoinResponse& join) { join_ = join; }
    bool joined() const { return join_.has_value(); }
    const livekit::JoinResponse& join() const { return *join_; }
    std::string sid() const { return join_ ? join_->participant().sid() : std::string(); }
    bool socketOpen() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    bool socketRefused() const { return refused_; }

    // Adds a microphone (Opus, payload 111) and a camera (VP8, payload 96)
    // and negotiates the publisher connection. Camera layers: each entry is
    // {quality, width, ssrc}; empty means one stream on kCameraSsrc.
    struct Layer {
        livekit::VideoQuality quality;
        uint32_t width;
        uint32_t ssrc;
    };
    void publish(uint32_t audioSsrc, uint32_t videoSsrc, std::vector<Layer> layers = {});
    // Publishes with other payload types than 111 and 96 (call before publish).
    void usePayloadTypes(int audio, int video) {
        audioPt_ = audio;
        videoPt_ = video;
    }
    // Stops publishing the camera (or the microphone) the way a client removes
    // a track: its transceiver goes inactive and the publisher renegotiates.
    void unpublish(bool camera);
    void addTrackOnly(const std::string& cid, livekit::TrackType type);
    bool publisherConnected() const;
    // Pushes one RTP packet with this payload; an audio packet carries the level (dBov).
    void sendAudio(const std::string& payload, int levelDbov);
    void sendVideo(const std::string& payload, uint32_t ssrc);
    // Pushes one VP8 packet that starts a frame: the payload descriptor, the
    // frame's first byte (key or delta frame) and `body`. Returns the RTP payload.
    std::string sendVp8(const std::string& body, uint32_t ssrc, bool keyFrame);
    // Asks the room, over the subscriber connection, for a key frame of a received stream.
    void requestKeyFrame(uint32_t ssrc);
    // Tells the room, over the subscriber connection, that a received packet was lost.
    void requestRetransmission(uint32_t ssrc, uint16_t seq);
    // Key frame requests that reached the camera's sender from the room.
    int keyFrameRequests() const { return keyFrameRequests_.load(); }

    void send(const livekit::SignalRequest& request);
    void sendBytes(const QByteArray& bytes) { socket_.sendBinaryMessage(bytes); }
    void sendText(const QString& text) { socket_.sendTextMessage(text); }
    QWebSocketProtocol::CloseCode closeCode() const { return socket_.closeCode(); }
    void leave();

    std::vector<livekit::SignalResponse> messages() const { return messages_; }
    bool sawLeave(livekit::DisconnectReason reason, livekit::LeaveRequest_Action action) const;
    std::vector<ReceivedPacket> received() const;
    std::vector<ReceivedPacket> takeReceived();  // and forgets them
    bool receivedPayload(const std::string& payload) const;
    std::map<std::string, std::string> publishedSids() const { return published_; }  // cid -> track sid

private:
    void onMessage(const QByteArray& bytes);
    void handleOffer(const livekit::SessionDescription& offer);
    void offerPublisher();
    void makeConnections();
    void pushPacket(GstElement* appsrc, const std::string& payload, int pt, uint32_t ssrc, uint32_t clock,
                    int levelDbov, uint16_t& seq);

    QString url_;
    std::string token_;
    bool autoSubscribe_;
    QWebSocket socket_;
    bool refused_ = false;
    std::optional<livekit::JoinResponse> join_;
    std::vector<livekit::SignalResponse> messages_;
    std::map<std::string, std::string> published_;
    GstElement* pipeline_ = nullptr;
    GstElement* publisher_ = nullptr;
    GstElement* subscriber_ = nullptr;
    GstElement* audioSrc_ = nullptr;
    GstElement* videoSrc_ = nullptr;
    int audioPt_ = 111;
    int videoPt_ = 96;
    uint32_t audioSsrc_ = 0;
    uint16_t audioSeq_ = 0;
    std::map<uint32_t, uint16_t> videoSeq_;
    uint32_t offerId_ = 0;
    std::atomic<int> keyFrameRequests_{0};
    mutable std::mutex mu_;
    std::vector<ReceivedPacket> received_;
};

}  // namespace kavru::roomtest
