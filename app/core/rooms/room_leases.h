#pragma once

// The device's one media room and who holds it. A call or a voice channel
// asks for a lease; the newest request always wins and ends the lease that
// held the room or waited for it (`taken`). A lease ends exactly once
// (released, taken, lost, closed); its owner learns a join that could not
// finish through `up`. Leaving a room always runs before the next join, one
// leave after another.

#include "base/async/completer.h"
#include "base/async/lifetime.h"
#include "base/stream/observable.h"
#include "base/stream/stream.h"
#include "base/stream/subscription.h"
#include "base/time/clock.h"
#include "core/calls/channel_room_port.h"
#include "core/calls/push_to_talk.h"
#include "core/calls/room_media_port.h"
#include "core/settings/audio_prefs.h"
#include "core/rooms/room_controller.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kavru {
class SignedInDevice;
}  // namespace kavru

namespace kavru::rooms {

// The room of a call (by its conversation) and of a voice channel. A full
// channel fails with calls::VoiceChannelFullException, a channel that is gone
// with calls::VoiceChannelGoneException.
class RoomTokens {
public:
    virtual ~RoomTokens() = default;
    virtual QCoro::Task<RoomAddress> callRoom(QString conversationId) = 0;
    virtual QCoro::Task<RoomAddress> channelRoom(QString channelId) = 0;
};

class RoomLeases final : public calls::CallRooms,
                         public calls::ChannelRooms,
                         public calls::RoomMedia,
                         public calls::RoomMediaTalk,
                         public calls::CallRoomHolding {
public:
    RoomLeases(RoomController& controller, RoomTokens& tokens, SignedInDevice& signedIn,
               NoiseSuppressionService& noiseSuppression, ChosenMicrophoneService& microphone,
               ChosenSpeakerService& speaker, Clock& clock);
    ~RoomLeases() override;
    RoomLeases(const RoomLeases&) = delete;
    RoomLeases& operator=(const RoomLeases&) = delete;

    // CallRooms
    std::shared_ptr<calls::CallLease> joinCall(const QString& callId, const QString& conversationId,
                                               const SecureBytes& seed) override;
    Subscription watchPresence(const QString& callId, std::function<void(int)> listener) override;
    QCoro::Task<void> startCamera(QString callId) override;
    QCoro::Task<void> stopCamera(QString callId) override;

    // ChannelRooms
    std::shared_ptr<calls::ChannelLease> joinChannel(const QString& channelId, int64_t keyVersion,
                                                     const calls::OccupantKinds& kinds,
                                                     const SecureBytes& seed) override;
    Stream<std::monostate>& callTookRoom() override { return callTookRoom_; }

    // RoomMedia, RoomMediaTalk
    Observable<bool>& busy() override { return busy_; }
    Stream<calls::RoomLease>& leases() override { return leases_; }
    QCoro::Task<calls::ChoiceOutcome> choose(calls::DeviceChoice choice) override;
    Stream<double>& microphoneLevels() override { return microphoneLevels_; }
    void setTalkGate(bool open) override { controller_.setTalkGate(open); }

    // CallRoomHolding
    bool holdsRoom(const calls::CallLease& lease) const override;

    class Lease;

private:
    friend class Lease;
    friend class CallRoomLease;
    friend class ChannelRoomLease;

    void begin(const std::shared_ptr<Lease>& lease);
    QCoro::Task<void> join(std::shared_ptr<Lease> lease);
    QCoro::Task<void> take(std::shared_ptr<Lease> lease, RoomAddress address);
    QCoro::Task<void> standDown();
    QCoro::Task<void> release(std::shared_ptr<Lease> lease);
    void endHolder(calls::LeaseEnd end);
    void refreshBusy();
    // The camera of the lease holding the room (the system's default); a
    // lease that has not taken the room, or has ended, is refused.
    void startCameraOf(const Lease& lease);
    // Nothing unless the lease holds the room.
    void stopCameraOf(const Lease& lease);

    RoomController& controller_;
    RoomTokens& tokens_;
    SignedInDevice& signedIn_;
    NoiseSuppressionService& noiseSuppression_;
    ChosenMicrophoneService& microphone_;
    ChosenSpeakerService& speaker_;
    Clock& clock_;
    std::shared_ptr<Lease> holder_;
    std::shared_ptr<Lease> waiting_;
    // The leaves of rooms, one after another.
    std::shared_ptr<Completer<void>> standDownChain_;
    int64_t nextLeaseId_ = 1;
    Observable<bool> busy_{false};
    Stream<calls::RoomLease> leases_;
    Stream<std::monostate> callTookRoom_;
    Stream<double> microphoneLevels_;
    std::vector<Subscription> subscriptions_;
    Lifetime lifetime_;
};

}  // namespace kavru::rooms
