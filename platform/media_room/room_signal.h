// The media room's signalling: one WebSocket to the room carrying binary
// SignalRequest / SignalResponse envelopes. It runs on the Qt event loop and
// hands every message it understands to its handler, already sorted.
#pragma once

#include "media_protocol/room_signal.pb.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kavru::media_room {

// The room protocol version this client speaks.
inline constexpr int kRoomProtocolVersion = 16;

// Why the service closed the room for this participant.
enum class RoomEnding { ejected, roomDeleted };
const char* roomEndingName(RoomEnding ending) noexcept;

// What a leave from the room asks of this client.
struct RoomLeave {
    enum class Kind {
        Ended,    // removed or the room deleted: nothing to come back to
        Resume,   // reconnect the signalling and keep the session
        Restart,  // join again from scratch
        Gone,     // any other reason: the room's media is gone
    };
    Kind kind = Kind::Gone;
    std::optional<RoomEnding> ending;  // with Ended
    livekit::DisconnectReason reason = livekit::UNKNOWN_REASON;
};
RoomLeave readRoomLeave(const livekit::LeaveRequest& leave);

// The WebSocket address of a join (or of a resume of `resumeSid`). An
// http(s) room address becomes ws(s); the path gains "/rtc".
QUrl roomSignalUrl(const QString& roomUrl, const QString& token, bool autoSubscribe, const std::string& resumeSid = {});

// A trickled ICE candidate as the signalling carries it:
// {"candidate": ..., "sdpMid": ..., "sdpMLineIndex": n}.
struct IceCandidate {
    unsigned mline = 0;
    std::string candidate;
};
std::string iceCandidateJson(const IceCandidate& candidate);
// Null when the text is not such an object.
std::optional<IceCandidate> readIceCandidateJson(const std::string& json);

// The track each media section of a subscriber offer carries, read from
// its stream ids ("a=msid:" or "a=ssrc:N msid:", "<participant sid>|<track
// sid>"), by media id.
std::map<std::string, std::string> offerMidTrackSids(const std::string& sdp);

// What the room told this client; every call comes on the event loop.
class RoomSignalHandler {
public:
    virtual ~RoomSignalHandler() = default;
    virtual void onJoined(const livekit::JoinResponse&) {}
    virtual void onResumed(const livekit::ReconnectResponse&) {}
    virtual void onPublisherAnswer(const std::string& /*sdp*/, uint32_t /*id*/) {}
    virtual void onSubscriberOffer(const std::string& /*sdp*/, uint32_t /*id*/,
                                   const std::map<std::string, std::string>& /*midToTrackSid*/) {}
    virtual void onTrickle(livekit::SignalTarget, const IceCandidate&) {}
    virtual void onTrackPublished(const std::string& /*cid*/, const livekit::TrackInfo&) {}
    virtual void onTrackUnpublished(const std::string& /*trackSid*/) {}
    virtual void onParticipants(const std::vector<livekit::ParticipantInfo>&) {}
    virtual void onSpeakers(const std::vector<livekit::SpeakerInfo>&) {}
    virtual void onMuteAsked(const std::string& /*trackSid*/, bool /*muted*/) {}
    virtual void onStreamStates(const livekit::StreamStateUpdate&) {}
    virtual void onSubscribedQualities(const livekit::SubscribedQualityUpdate&) {}
    virtual void onRequestRefused(const livekit::RequestResponse&) {}
    virtual void onLeave(const RoomLeave&) {}
    // The socket closed, failed to open or stopped answering pings without
    // a leave. `refused` when the room never let it open.
    virtual void onSocketLost(bool /*refused*/, const QString& /*why*/) {}
};

class RoomSignal {
public:
    explicit RoomSignal(RoomSignalHandler& handler);
    ~RoomSignal();
    RoomSignal(const RoomSignal&) = delete;
    RoomSignal& operator=(const RoomSignal&) = delete;

    void open(const QUrl& url);
    // Closes the socket without telling the room; no loss is reported.
    void close();
    bool isOpen() const;

    // One envelope from the room. Bytes that are no response are ignored.
    void handleMessage(const QByteArray& bytes);

    void sendOffer(const std::string& sdp, uint32_t id);
    void sendAnswer(const std::string& sdp, uint32_t id);
    void sendTrickle(livekit::SignalTarget target, const IceCandidate& candidate);
    void addTrack(const livekit::AddTrackRequest& request);
    void setTrackMuted(const std::string& trackSid, bool muted);
    void setSubscribed(const std::vector<std::string>& trackSids, bool subscribed);
    // Pauses (disabled) a subscribed track or tells the room the size it is shown at.
    void setTrackSettings(const std::vector<std::string>& trackSids, bool disabled, uint32_t width, uint32_t height);
    void setAttributes(const std::map<std::string, std::string>& attributes);
    void leave();
    void send(const livekit::SignalRequest& request);

private:
    void startPinging(int intervalSeconds, int timeoutSeconds);
    void lost(bool refused, const QString& why);

    RoomSignalHandler& handler_;
    QWebSocket socket_;
    QTimer pingTimer_;
    QTimer pongTimer_;
    bool everOpened_ = false;
    bool closing_ = false;
    bool leaveReceived_ = false;
};

}  // namespace kavru::media_room
