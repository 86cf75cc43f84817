// A media-room participant: the signalling and the two WebRTC connections
// together. It joins with a room token, publishes the microphone sealed by
// the frame keys, answers the room's offers, keeps the participants and the
// speakers, and says when the room ends, is lost or resumes.
#pragma once

#include "platform/media_room/frame_keys.h"
#include "platform/media_room/room_signal.h"
#include "platform/media_room/room_transport.h"

#include <QObject>
#include <QString>

#include <functional>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kavru::media_room {

// Whether the frame cryptor covers a video codec (a name or a mime type, any
// letter case): vp8, vp9 and h264.
bool frameEncryptionCovers(std::string_view codec);
// Whether a remote publication may be played: declared encrypted with GCM,
// and for video every codec it names covered (a video that names none is not).
bool frameDecryptionCovers(const livekit::TrackInfo& track);

// The camera to publish: its source and the size it is captured at.
struct CameraCapture {
    VideoSourceFactory source;
    int width = 0;
    int height = 0;
};

// The screen to share: its source and the stream it is sent as (the
// declared size, the frame rate and the bit-rate cap of its one layer).
struct ScreenShareCapture {
    VideoSourceFactory source;
    int width = 0;
    int height = 0;
    int frameRate = 30;
    int64_t maxBitrate = 0;
};

struct RoomJoin {
    QString url;    // the room address ("livekit_url")
    QString token;  // the room token ("livekit_token")
    bool autoSubscribe = true;
    TransportOptions transport;
};

// A remote participant as the room last described it.
struct RoomPeer {
    std::string sid;
    std::string identity;
    std::map<std::string, std::string> attributes;
    std::vector<livekit::TrackInfo> tracks;
};

// What the client reports; every call comes on the event loop.
class RoomClientHandler {
public:
    virtual ~RoomClientHandler() = default;
    virtual void onConnected() {}
    virtual void onPeersChanged() {}
    // Identities of the remote participants now speaking ("" for this one).
    virtual void onSpeakersChanged(const std::set<std::string>& /*identities*/) {}
    virtual void onRemoteAudio(const std::string& /*identity*/) {}
    // A frame cryptor's state changed: this participant's sender ("") or the
    // receiver of a sender's media.
    virtual void onCryptorState(const std::string& /*identity*/, FrameCryptorState) {}
    // The room paused (or resumed) forwarding a subscribed track.
    virtual void onTrackPaused(const std::string& /*trackSid*/, bool /*paused*/) {}
    // The screen share could not start (its capture or its media); it is
    // gone, the room goes on.
    virtual void onScreenShareFailed(const std::string& /*why*/) {}
    // The camera could not start or its capture broke; it is gone, the room
    // goes on.
    virtual void onCameraFailed(const std::string& /*why*/) {}
    // The signalling dropped: the client is resuming the session.
    virtual void onResuming() {}
    virtual void onResumed() {}
    // The room asked for (or needs) a join from scratch; the client makes it.
    virtual void onRestarting() {}
    virtual void onRestarted() {}
    virtual void onEnded(RoomEnding) {}
    // The room's media is gone for a reason the room did not explain.
    virtual void onLost(const std::string& /*why*/) {}
};

class RoomClient : private RoomSignalHandler, private TransportHandler {
public:
    // Pipeline work runs on `thread` (none: each connection on a media
    // thread of its own).
    RoomClient(std::shared_ptr<FrameKeyProvider> keys, RoomClientHandler& handler, MediaThread* thread = nullptr);
    ~RoomClient() override;

    // Joins; `microphone` and `camera` (when set) are published once joined.
    void connect(RoomJoin join, AudioSourceFactory microphone = {}, CameraCapture camera = {});
    // Tells the room and closes everything.
    void leave();
    // Mutes the microphone at the room and sends silence meanwhile.
    void setMuted(bool muted);
    // Shares the screen: published now when in the room, else once joined,
    // and again after a join from scratch; a share already running is
    // replaced.
    void startScreenShare(ScreenShareCapture share);
    // Moves the running share to another capture and size, keeping its
    // track; starts it as a new share when none runs.
    void moveScreenShare(ScreenShareCapture share);
    // Unpublishes the share and stops its capture; nothing without one.
    void stopScreenShare();
    // Turns the camera on: published now when in the room, else once joined,
    // and again after a join from scratch; nothing while a camera is on.
    void startCamera(CameraCapture camera);
    // Unpublishes the camera and lets its device go; nothing without one.
    void stopCamera();
    bool cameraOn() const { return static_cast<bool>(camera_.source); }
    void setSubscribed(const std::string& trackSid, bool subscribed);
    // The gain (0 to 4) of a remote participant's sound, kept for the rest
    // of the room.
    void setPlaybackVolume(const std::string& identity, double volume);
    void setTrackSettings(const std::string& trackSid, bool disabled, uint32_t width, uint32_t height);
    void setAttributes(const std::map<std::string, std::string>& attributes);
    // New own frames go out under this key index.
    void setOwnKeyIndex(int keyIndex);
    // Moves the published microphone to PulseAudio's source `deviceId` (""
    // the system default) without leaving the room; a later join from
    // scratch keeps it. False, and `done` is never called, while no
    // microphone is published.
    bool switchMicrophone(QString deviceId, DeviceMoved done);
    // Moves what the room plays to the sink `deviceId` ("" the system
    // default); false, and `done` is never called, while nothing is played.
    bool switchSpeaker(QString deviceId, DeviceMoved done);

    // Test hook: every own frame before it is sealed (on a streaming thread).
    void observeOwnFrames(std::function<void(const Bytes&)> observer) { ownFrameObserver_ = std::move(observer); }

    bool connected() const { return connected_; }
    const std::string& identity() const { return identity_; }
    const std::string& sid() const { return sid_; }
    const std::map<std::string, RoomPeer>& peers() const { return peers_; }  // by participant sid
    std::vector<int16_t> takeDecodedAudio(const std::string& identity);
    std::vector<DecodedVideoFrame> takeDecodedVideo(const std::string& identity);
    uint64_t droppedFrames(const std::string& identity) const;
    // The microphone's published track, once the room named it.
    const std::string& microphoneTrackSid() const { return micSid_; }
    // The camera's published track, once the room named it.
    const std::string& cameraTrackSid() const { return cameraSid_; }
    // The screen share's published track, once the room named it.
    const std::string& screenShareTrackSid() const { return shareSid_; }

    // The signalling's message handling, reachable by tests.
    RoomSignalHandler& signalHandler() { return *this; }

private:
    // RoomSignalHandler
    void onJoined(const livekit::JoinResponse& join) override;
    void onResumed(const livekit::ReconnectResponse&) override;
    void onPublisherAnswer(const std::string& sdp, uint32_t id) override;
    void onSubscriberOffer(const std::string& sdp, uint32_t id,
                           const std::map<std::string, std::string>& midToTrackSid) override;
    void onTrickle(livekit::SignalTarget target, const IceCandidate& candidate) override;
    void onTrackPublished(const std::string& cid, const livekit::TrackInfo& track) override;
    void onParticipants(const std::vector<livekit::ParticipantInfo>& participants) override;
    void onSpeakers(const std::vector<livekit::SpeakerInfo>& speakers) override;
    void onMuteAsked(const std::string& trackSid, bool muted) override;
    void onStreamStates(const livekit::StreamStateUpdate& update) override;
    void onLeave(const RoomLeave& leave) override;
    void onSocketLost(bool refused, const QString& why) override;
    // TransportHandler
    void onLocalCandidate(livekit::SignalTarget target, const IceCandidate& candidate) override;
    void onPublisherOffer(const std::string& sdp) override;
    void onSubscriberAnswer(const std::string& sdp, uint32_t id) override;
    void onRemoteAudio(const std::string& identity) override;
    void onCryptorState(const std::string& identity, FrameCryptorState state) override;
    void onFailure(const std::string& what) override;
    void onScreenShareReady(uint32_t ssrc) override;
    void onScreenShareFailed(const std::string& what) override;
    void onCameraReady(uint32_t ssrc) override;
    void onCameraFailed(const std::string& what) override;

    // Makes the share's capture; once it is made the room is asked for its
    // track (under a new client id), and once named it is sent.
    void prepareScreenShare();
    // Makes the camera's capture; once it is made the room is asked for its
    // track (under a new client id), and once named it is sent. False when
    // its layers could not be drawn.
    bool prepareCamera();
    // True when `cid` was the share's request (and its capture now starts).
    bool screenSharePublished(const std::string& cid, const livekit::TrackInfo& track);
    void updatePeer(const livekit::ParticipantInfo& info);
    void startSession(bool restart);
    void teardown();
    // The publication and its publisher's identity, or null.
    const livekit::TrackInfo* trackOf(const std::string& trackSid, std::string* identity) const;
    // Runs `work` on the event loop after the current message is handled.
    void later(std::function<void()> work);

    std::shared_ptr<FrameKeyProvider> keys_;
    RoomClientHandler& handler_;
    MediaThread* thread_ = nullptr;
    QObject context_;
    RoomSignal signal_;
    std::unique_ptr<RoomTransport> transport_;
    RoomJoin join_;
    AudioSourceFactory microphone_;
    // Where the microphone was moved since the join, if anywhere.
    std::optional<QString> microphoneDevice_;
    // Device moves the transport has not answered, by number: a transport
    // that goes first leaves them answered with an error.
    std::map<uint64_t, DeviceMoved> moves_;
    uint64_t lastMove_ = 0;
    // Runs `move` on the transport, its answer through `moves_`.
    void startMove(DeviceMoved done, std::function<void(DeviceMoved)> move);
    CameraCapture camera_;
    std::vector<CameraLayerStream> cameraLayers_;  // as announced to the room
    std::string cameraCid_;
    int cameraRequests_ = 0;
    std::optional<ScreenShareCapture> share_;
    std::string shareCid_;
    ScreenShareStream shareStream_;  // as announced to the room
    int shareRequests_ = 0;
    std::function<void(const Bytes&)> ownFrameObserver_;
    std::string identity_;
    std::string sid_;
    std::string micSid_;
    std::string cameraSid_;
    std::string shareSid_;
    std::map<std::string, RoomPeer> peers_;
    std::set<std::string> speakers_;
    std::map<std::string, double> playbackVolumes_;  // by identity
    std::set<std::string> refusedTracks_;            // not playable: unsubscribed at the room
    uint32_t offerId_ = 0;
    int keyIndex_ = -1;
    bool muted_ = false;
    bool connected_ = false;
    bool resuming_ = false;
    bool restarting_ = false;
    bool closed_ = false;
};

}  // namespace kavru::media_room
