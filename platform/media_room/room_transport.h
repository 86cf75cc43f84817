// The two WebRTC connections of a room (publisher: this client offers;
// subscriber: the room offers) on GStreamer's webrtcbin. Every pipeline
// call runs on one serial media thread; what the connections report is
// queued to the event loop of the thread that made the transport, never
// delivered synchronously. Own audio leaves Opus-encoded and then sealed
// by a frame cryptor; received audio is opened by the sender's cryptor
// before it reaches the decoder, and a frame that does not open is dropped.
#pragma once

#include "platform/media_room/frame_cryptor.h"
#include "platform/media_room/frame_keys.h"
#include "platform/media_room/media_thread.h"
#include "platform/media_room/room_signal.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;

namespace kavru::media_room {

// Opus as sent: at most 96,000 bit/s, no discontinuous transmission, no
// redundant encoding, the RFC 6464 audio level as header extension 1.
inline constexpr int kOpusBitrate = 96'000;
inline constexpr int kOpusPayloadType = 111;
inline constexpr int kAudioLevelExtensionId = 1;

// VP8 as sent: payload type 96, each layer its own stream id, packets of at
// most 1200 bytes.
inline constexpr int kVp8PayloadType = 96;
inline constexpr unsigned kVideoMtu = 1200;
// VP9 as sent for a screen share: payload type 98, one stream.
inline constexpr int kVp9PayloadType = 98;

// The state a frame cryptor reports when it changes.
enum class FrameCryptorState { New, Ok, EncryptionFailed, DecryptionFailed, MissingKey, InternalError };
const char* frameCryptorStateName(FrameCryptorState state) noexcept;
// What one frame's outcome says of its cryptor, sealing or opening.
FrameCryptorState frameCryptorStateOf(FrameOutcome outcome, bool sealing) noexcept;

// Makes the element that captures the microphone (a source of raw audio).
using AudioSourceFactory = std::function<GstElement*()>;
// Makes the element that captures the camera (a source of raw video).
using VideoSourceFactory = std::function<GstElement*()>;

// The system's camera: the V4L2 device at `device` (a path such as
// "/dev/video0"; empty for the system's first camera).
VideoSourceFactory systemCameraSource(std::string device);

// One layer of the camera as sent: its own size, rate caps and stream id.
struct CameraLayerStream {
    std::string rid;
    uint32_t ssrc = 0;
    int width = 0;
    int height = 0;
    int64_t maxBitrate = 0;
};

// The screen share as sent: one VP9 stream at the declared size, its frame
// rate and its bit-rate cap.
struct ScreenShareStream {
    uint32_t ssrc = 0;
    int width = 0;
    int height = 0;
    int frameRate = 30;
    int64_t maxBitrate = 0;
};

struct DecodedVideoFrame {
    int width = 0;
    int height = 0;
    bool operator==(const DecodedVideoFrame&) const = default;
};

struct TransportOptions {
    // Gather only 127.0.0.1 candidates (tests on loopback).
    bool loopbackOnly = false;
    // STUN/TURN addresses ("stun://host:port", "turn://user:pass@host:port").
    std::vector<std::string> iceServers;
    // Received audio is mixed and played on this PulseAudio sink ("" the
    // system default), and its echo is cancelled from the microphone. None:
    // nothing is played (what arrived is only kept for `takeDecodedAudio`).
    std::optional<QString> speaker;
};

// The answer to a device move, on the owner's event loop: the error, or
// none when the device moved.
using DeviceMoved = std::function<void(std::optional<std::string> error)>;

// What the connections report; called on the owner's event loop.
class TransportHandler {
public:
    virtual ~TransportHandler() = default;
    virtual void onLocalCandidate(livekit::SignalTarget, const IceCandidate&) {}
    virtual void onPublisherOffer(const std::string& /*sdp*/) {}
    virtual void onSubscriberAnswer(const std::string& /*sdp*/, uint32_t /*id*/) {}
    virtual void onRemoteAudio(const std::string& /*identity*/) {}
    // A cryptor's state changed: the own sender's (identity "") or a sender's receiver.
    virtual void onCryptorState(const std::string& /*identity*/, FrameCryptorState) {}
    virtual void onFailure(const std::string& /*what*/) {}
    // The screen share's capture is made and waits to be sent.
    virtual void onScreenShareReady(uint32_t /*ssrc*/) {}
    // The screen share could not start; the rest of the room goes on.
    virtual void onScreenShareFailed(const std::string& /*what*/) {}
    // The camera's capture is made and waits to be sent.
    virtual void onCameraReady(uint32_t /*ssrc*/) {}
    // The camera could not start (its capture or its media); nothing of it
    // is left, the rest of the room goes on.
    virtual void onCameraFailed(const std::string& /*what*/) {}
};

// RMS of 16-bit samples as the audio level of RFC 6464: 0 (loudest) to 127
// dBov (silence).
int audioLevelDbov(const int16_t* samples, std::size_t count) noexcept;

class RoomTransport {
public:
    // Pipeline work runs on `thread` (none: a media thread of its own).
    RoomTransport(std::shared_ptr<FrameKeyProvider> keys, std::string ownIdentity, TransportOptions options,
                  TransportHandler& handler, MediaThread* thread = nullptr);
    ~RoomTransport();
    RoomTransport(const RoomTransport&) = delete;
    RoomTransport& operator=(const RoomTransport&) = delete;

    // Adds the microphone to the publisher connection, its frames sealed
    // from the first one, and then makes the publisher's offer. The input
    // `source` makes goes through the capture processing (echo cancelled
    // when the transport plays a speaker); `device` points its PulseAudio
    // input elsewhere than it was made for.
    void publishMicrophone(AudioSourceFactory source, uint32_t ssrc, std::optional<QString> device = std::nullopt);
    // Moves the running microphone's PulseAudio input to the source
    // `deviceId` ("" the system default) without leaving the connection;
    // a source that is not listed is refused and nothing changes.
    void switchMicrophone(QString deviceId, DeviceMoved done);
    // Moves the playback to the sink `deviceId` ("" the system default),
    // checked against the sink really playing; one that would not take is
    // undone (the playback goes back where it was).
    void switchSpeaker(QString deviceId, DeviceMoved done);
    // Makes the camera's capture at width x height, each layer scaled,
    // VP8-encoded and sealed on its own, and opens its device, without
    // sending it yet (a camera already made is replaced); then reports it
    // ready (by its first layer's stream id), or failed when its capture
    // cannot be made or opened.
    void prepareCamera(VideoSourceFactory source, int width, int height, std::vector<CameraLayerStream> layers);
    // Sends the camera made for `ssrc`, all its layers in one media section,
    // and makes the publisher's offer. A camera that cannot start leaves
    // nothing behind and is reported on its own.
    void sendCamera(uint32_t ssrc);
    // Stops capturing the camera (its device is let go) and stops sending on
    // its media section, then offers again; nothing without a camera.
    void stopCamera();
    // Makes the screen share's capture, scaled to the stream's size and
    // rate, VP9-encoded and sealed, without sending it yet (a share
    // already made is replaced); then reports it ready, or failed when its
    // capture cannot be made.
    void prepareScreenShare(VideoSourceFactory source, ScreenShareStream stream);
    // Sends the share made for `ssrc` on a media section of its own and
    // makes the publisher's offer. A share that cannot start leaves nothing
    // behind and is reported on its own.
    void sendScreenShare(uint32_t ssrc);
    // Moves the share being sent to another capture (and size): the same
    // media section, encoder and sealing go on; nothing without a share.
    void moveScreenShare(VideoSourceFactory source, int width, int height);
    // Stops capturing the share and stops sending on its media section,
    // then offers again; nothing without a share.
    void stopScreenShare();
    // The microphone's frames are replaced by silence (still sent).
    void setMicrophoneSilenced(bool silenced);
    // The answer is applied with the video start bitrate written in.
    void setPublisherAnswer(const std::string& sdp);
    // `midIdentities` names the sender of each media section the offer holds.
    void answerSubscriber(const std::string& sdp, uint32_t id, std::map<std::string, std::string> midIdentities);
    void addRemoteCandidate(livekit::SignalTarget target, const IceCandidate& candidate);
    // New frames are sealed under this index (the receivers' keys are looked
    // up per frame by the index it carries).
    void setOwnKeyIndex(int keyIndex);

    // The gain (0 to 4) of a sender's sound, now or once it arrives.
    void setPlaybackVolume(const std::string& identity, double volume);

    // Test hook: sees every own frame before it is sealed, on a streaming
    // thread. Set it before the microphone is published.
    void observeOwnFrames(std::function<void(const Bytes&)> observer);

    // Decoded audio of a sender so far (48 kHz mono, 16-bit), and forgets it.
    std::vector<int16_t> takeDecodedAudio(const std::string& identity);
    // Sizes of the video frames of a sender decoded so far, and forgets them.
    std::vector<DecodedVideoFrame> takeDecodedVideo(const std::string& identity);
    // Frames of that sender dropped because they did not open.
    uint64_t droppedFrames(const std::string& identity) const;
    // Own frames dropped because they could not be sealed.
    uint64_t ownDroppedFrames() const;

private:
    struct Media;
    struct CandidateContext;
    static void onTransportCandidate(GstElement*, unsigned mline, char* candidate, void* data);
    std::shared_ptr<Media> media_;
    std::unique_ptr<MediaThread> ownThread_;
    MediaThread* thread_ = nullptr;
    void post(std::function<void()> work);
};

}  // namespace kavru::media_room
