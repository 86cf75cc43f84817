#pragma once

// The room links of the program: each a media-room client with frame keys of
// its own, publishing the microphone from the source it is given.

#include "core/rooms/client_room_controller.h"
#include "platform/media_room/frame_keys.h"
#include "platform/media_room/room_client.h"

#include <functional>
#include <memory>
#include <optional>

namespace kavru::rooms {

// Makes the capture element of a microphone (none: the system default).
using MicrophoneSources = std::function<media_room::AudioSourceFactory(std::optional<QString> microphoneId)>;

// The system's capture at the chosen source.
media_room::AudioSourceFactory systemMicrophone(std::optional<QString> microphoneId);

// Makes the capture element of a screen (by its source id) at a frame rate;
// an empty factory when that screen cannot be captured.
using ScreenSources = std::function<media_room::VideoSourceFactory(const QString& sourceId, int frameRate)>;

class ClientRoomLink final : public RoomLink {
public:
    ClientRoomLink(media_room::RoomClientHandler& handler, MicrophoneSources microphones, bool loopbackOnly,
                   bool playsSpeaker, media_room::MediaThread* thread, ScreenSources screens = {});
    ~ClientRoomLink() override;

    void connect(const RoomAddress& address, bool autoSubscribe, std::optional<QString> microphoneId,
                 std::optional<QString> speakerId) override;
    void leave() override { client_.leave(); }
    void setOwnKey(const SecureBytes& key, int keyIndex, const std::string& identity) override;
    void setRemoteKey(const SecureBytes& key, int keyIndex, const std::string& identity) override;
    void setMuted(bool muted) override { client_.setMuted(muted); }
    void setSubscribed(const std::string& trackSid, bool subscribed) override;
    void setPlaybackVolume(const std::string& identity, double volume) override {
        client_.setPlaybackVolume(identity, volume);
    }
    void setAttributes(const std::map<std::string, std::string>& attributes) override {
        client_.setAttributes(attributes);
    }
    bool switchMicrophone(const std::optional<QString>& deviceId, media_room::DeviceMoved done) override {
        return client_.switchMicrophone(deviceId.value_or(QString()), std::move(done));
    }
    bool switchSpeaker(const std::optional<QString>& deviceId, media_room::DeviceMoved done) override {
        return client_.switchSpeaker(deviceId.value_or(QString()), std::move(done));
    }
    std::vector<RoomLinkPeer> peers() const override;
    void startScreenShare(const ScreenShareRequest& request) override;
    void moveScreenShare(const ScreenShareRequest& request) override;
    void stopScreenShare() override;
    void startCamera(const std::optional<QString>& deviceId) override;
    void stopCamera() override { client_.stopCamera(); }

    media_room::RoomClient& client() { return client_; }

private:
    // The capture a request asks for; none (reported) when that screen cannot be captured.
    std::optional<media_room::ScreenShareCapture> captureFor(const ScreenShareRequest& request);

    media_room::RoomClientHandler& handler_;
    std::shared_ptr<media_room::FrameKeyProvider> keys_;
    media_room::RoomClient client_;
    MicrophoneSources microphones_;
    bool loopbackOnly_ = false;
    bool playsSpeaker_ = true;
    ScreenSources screens_;
    // The subscription asked last of every track.
    std::map<std::string, bool> subscribed_;
};

class ClientRoomLinks final : public RoomLinks {
public:
    // `loopbackOnly`: connections on 127.0.0.1 only (tests). Without
    // `playsSpeaker` the rooms play nothing (tests with no sound server).
    // Pipeline work runs on `thread` (none: each room on a thread of its own).
    // No screen can be shared without `screens`.
    explicit ClientRoomLinks(MicrophoneSources microphones = systemMicrophone, bool loopbackOnly = false,
                             bool playsSpeaker = true, media_room::MediaThread* thread = nullptr,
                             ScreenSources screens = {})
        : microphones_(std::move(microphones)),
          loopbackOnly_(loopbackOnly),
          playsSpeaker_(playsSpeaker),
          thread_(thread),
          screens_(std::move(screens)) {}
    std::unique_ptr<RoomLink> open(media_room::RoomClientHandler& handler) override;

    // The link opened last (tests listen through it).
    ClientRoomLink* lastLink() const { return last_; }

private:
    MicrophoneSources microphones_;
    bool loopbackOnly_ = false;
    bool playsSpeaker_ = true;
    media_room::MediaThread* thread_ = nullptr;
    ScreenSources screens_;
    ClientRoomLink* last_ = nullptr;
};

}  // namespace kavru::rooms
