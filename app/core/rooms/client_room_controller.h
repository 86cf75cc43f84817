#pragma once

// The room controller over the media-room client: one client per room, made
// anew for every join with its own frame keys. A join that is not in its room
// within 15 s fails ("the room did not connect"), so a lease's `up` always
// settles; a reconnection that is not over within 30 s ends the room as
// lost.

#include "base/async/completer.h"
#include "base/async/lifetime.h"
#include "base/time/clock.h"
#include "core/calls/speaking_hold.h"
#include "core/rooms/room_controller.h"
#include "core/rooms/room_camera_control.h"
#include "core/rooms/room_share_control.h"
#include "platform/media_room/room_client.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kavru::rooms {

// One published track of a remote participant, as the controller needs it.
struct RoomLinkTrack {
    std::string sid;
    bool audio = false;
    // The microphone or the camera (not a screen share).
    bool fromDevice = false;
    bool muted = false;
};

struct RoomLinkPeer {
    std::string identity;
    std::map<std::string, std::string> attributes;
    std::vector<RoomLinkTrack> tracks;
};

// One media-room client in one room.
class RoomLink {
public:
    virtual ~RoomLink() = default;
    virtual void connect(const RoomAddress& address, bool autoSubscribe, std::optional<QString> microphoneId,
                         std::optional<QString> speakerId) = 0;
    virtual void leave() = 0;
    virtual void setOwnKey(const SecureBytes& key, int keyIndex, const std::string& identity) = 0;
    virtual void setRemoteKey(const SecureBytes& key, int keyIndex, const std::string& identity) = 0;
    virtual void setMuted(bool muted) = 0;
    virtual void setSubscribed(const std::string& trackSid, bool subscribed) = 0;
    // The gain of a remote participant's sound, now or once it plays.
    virtual void setPlaybackVolume(const std::string& identity, double volume) = 0;
    virtual void setAttributes(const std::map<std::string, std::string>& attributes) = 0;
    // Moves the microphone or the speaker of the live room (none: the
    // system default); `done` answers later, on the loop. False, and `done`
    // is never called, when there is no such device to move.
    virtual bool switchMicrophone(const std::optional<QString>& deviceId, media_room::DeviceMoved done) = 0;
    virtual bool switchSpeaker(const std::optional<QString>& deviceId, media_room::DeviceMoved done) = 0;
    // The remote participants, in a stable order.
    virtual std::vector<RoomLinkPeer> peers() const = 0;
    // The own screen share; a failure to start is reported to the handler.
    virtual void startScreenShare(const ScreenShareRequest& /*request*/) {}
    virtual void moveScreenShare(const ScreenShareRequest& /*request*/) {}
    virtual void stopScreenShare() {}
    // The own camera (none: the system's default); a failure to start is
    // reported to the handler.
    virtual void startCamera(const std::optional<QString>& /*deviceId*/) {}
    virtual void stopCamera() {}
};

// Makes the client of a new room, reporting to `handler`.
class RoomLinks {
public:
    virtual ~RoomLinks() = default;
    virtual std::unique_ptr<RoomLink> open(media_room::RoomClientHandler& handler) = 0;
};

class ClientRoomController final : public RoomController,
                                   public RoomShareControl,
                                   public RoomCameraControl,
                                   private media_room::RoomClientHandler {
public:
    static constexpr int64_t kJoinBoundMs = 15'000;
    static constexpr int64_t kReconnectGraceMs = 30'000;

    ClientRoomController(RoomLinks& links, Clock& clock);
    ~ClientRoomController() override;

    QCoro::Task<void> connect(RoomConnect request) override;
    QCoro::Task<void> disconnect() override;
    bool connected() const override { return state_ == State::connected; }

    void setOwnKey(const SecureBytes& key, int keyIndex, const QString& identity) override;
    void setRemoteKey(const SecureBytes& key, int keyIndex, const QString& identity) override;
    void admit(const calls::OccupantKinds& occupants) override;

    bool muted() const override { return muted_; }
    void setMuted(bool muted) override;
    void setDeafened(bool deafened) override;
    void setTalkGate(bool open) override;
    std::set<QString> setParticipantVolume(const QString& userId, double volume) override;
    QCoro::Task<bool> switchMicrophone(std::optional<QString> deviceId) override;
    QCoro::Task<bool> switchSpeaker(std::optional<QString> deviceId) override;

    const calls::RoomPresence& presence() const override { return presence_; }
    Stream<calls::RoomPresence>& presenceChanges() override { return presenceChanges_; }

    Stream<std::monostate>& mediaLost() override { return mediaLost_; }
    Stream<calls::RoomEnding>& roomEndings() override { return roomEndings_; }
    Stream<bool>& reconnectingChanges() override { return reconnectingChanges_; }
    Stream<std::monostate>& restarts() override { return restarts_; }

    // RoomShareControl
    bool startScreenShare(const ScreenShareRequest& request) override;
    bool moveScreenShare(const ScreenShareRequest& request) override;
    void stopScreenShare() override;
    Stream<QString>& screenShareFailures() override { return shareFailures_; }

    // RoomCameraControl
    bool startCamera(const std::optional<QString>& deviceId) override;
    void stopCamera() override;
    Stream<QString>& cameraFailures() override { return cameraFailures_; }

private:
    enum class State { disconnected, connecting, connected };

    // RoomClientHandler
    void onConnected() override;
    void onPeersChanged() override;
    void onSpeakersChanged(const std::set<std::string>& identities) override;
    void onResuming() override;
    void onResumed() override;
    void onRestarting() override;
    void onRestarted() override;
    void onEnded(media_room::RoomEnding ending) override;
    void onLost(const std::string& why) override;
    void onScreenShareFailed(const std::string& why) override;
    void onCameraFailed(const std::string& why) override;

    // Ends the join in flight with `error` (none: without one).
    void endJoin(std::exception_ptr error);
    // Drops the client after the current event, never inside its own call.
    void dropLink();
    void openReconnectWindow();
    void closeReconnectWindow();
    void applyMicrophone();
    void applySubscriptions();
    bool admitted(const std::string& identity) const;
    void refreshPresence();
    // Asks the link for a device move (`ask` answers whether there is one to
    // move) and waits for the answer.
    QCoro::Task<bool> moveDevice(std::function<bool(media_room::DeviceMoved)> ask);

    RoomLinks& links_;
    Clock& clock_;
    State state_ = State::disconnected;
    int64_t generation_ = 0;
    std::unique_ptr<RoomLink> link_;
    std::shared_ptr<Completer<void>> joining_;
    TimerHandle joinBound_;
    TimerHandle reconnectGrace_;
    bool reconnecting_ = false;
    bool restartSeen_ = false;
    std::optional<calls::OccupantKinds> occupants_;
    bool muted_ = false;
    bool deafened_ = false;
    bool deafenMarkSent_ = false;
    bool talkGateOpen_ = true;
    // The speakers as the room reports them; the presence holds them lit a
    // while longer.
    std::set<std::string> speakers_;
    calls::SpeakingHold speakingHold_;
    calls::RoomPresence presence_;
    Stream<calls::RoomPresence> presenceChanges_;
    Stream<std::monostate> mediaLost_;
    Stream<calls::RoomEnding> roomEndings_;
    Stream<bool> reconnectingChanges_;
    Stream<std::monostate> restarts_;
    Stream<QString> shareFailures_;
    bool sharing_ = false;
    Stream<QString> cameraFailures_;
    bool cameraOn_ = false;
    Lifetime lifetime_;
};

}  // namespace kavru::rooms
