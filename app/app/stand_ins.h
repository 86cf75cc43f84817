#pragma once

// Stand-ins for services the program has no real implementation of yet,
// each of the shape its callers use. The composition root registers them;
// the area that builds the real service replaces its registration and
// deletes its stand-in here.

#include "app/leave_rooms.h"
#include "app/root_facade.h"
#include "base/stream/observable.h"
#include "core/calls/audio_device_picks.h"
#include "core/calls/channel_room_port.h"
#include "core/calls/microphone_test.h"
#include "core/calls/room_media_port.h"
#include "core/calls/toggle_shortcuts.h"
#include "core/settings/audio_prefs.h"
#include "core/social/window_states.h"
#include "features/calls/call_bloc_ports.h"
#include "features/conversations/conversation_calls.h"
#include "features/shell/shell_ports.h"
#include "features/voice/voice_channel_ports.h"

#include <QCoroTask>

#include <functional>
#include <vector>

namespace kavru {

class ServiceRegistry;

// No call signalling composed yet: no call frame arrives, and none can be
// sent.
class NoCallSignals final : public calls::CallSignals {
public:
    QCoro::Task<bool> sendInvite(QString, QString, QString, SecureBytes, bool) override;
    QCoro::Task<void> sendOwnKey(QString, QString, int64_t, QString, SecureBytes) override;
    void sendCallControl(const QString&, const QString&, const QString&, calls::CallControlType) override;
    Subscription listenCallSignals(Stream<calls::CallSignalEvent>::Listener listener) override {
        return signals_.listen(std::move(listener));
    }
    Stream<calls::CallControlEvent>& controls() override { return controls_; }
    Stream<QString>& refusals() override { return refusals_; }

private:
    Stream<calls::CallSignalEvent> signals_;
    Stream<calls::CallControlEvent> controls_;
    Stream<QString> refusals_;
};

// No media room for calls yet: a call's lease never comes up.
class NoCallRooms final : public calls::CallRooms {
public:
    std::shared_ptr<calls::CallLease> joinCall(const QString&, const QString&, const SecureBytes&) override;
    Subscription watchPresence(const QString&, std::function<void(int)>) override { return {}; }
    QCoro::Task<void> startCamera(QString) override;
    QCoro::Task<void> stopCamera(QString) override { co_return; }
};

// No media room for voice channels yet: a channel's lease never comes up,
// and no call takes the room.
class NoChannelRooms final : public calls::ChannelRooms {
public:
    std::shared_ptr<calls::ChannelLease> joinChannel(const QString&, int64_t, const calls::OccupantKinds&,
                                                     const SecureBytes&) override;
    Stream<std::monostate>& callTookRoom() override { return callTookRoom_; }

private:
    Stream<std::monostate> callTookRoom_;
};

// No screen share yet: every share operation leaves the share as it is.
class NoShareRunners final : public voice::ShareRunners {
public:
    std::unique_ptr<voice::ShareRunner> runnerFor(calls::ChannelLease&) override;
};

// No media room yet: no lease is ever held, so a device choice is only
// stored for the next room, push-to-talk is never bound with the host and
// the talk gate goes nowhere.
class IdleRoomMedia final : public calls::RoomMedia, public calls::RoomMediaTalk {
public:
    IdleRoomMedia(NoiseSuppressionService& noiseSuppression, ChosenMicrophoneService& microphone,
                  ChosenSpeakerService& speaker)
        : noiseSuppression_(noiseSuppression), microphone_(microphone), speaker_(speaker) {}

    Observable<bool>& busy() override { return busy_; }
    Stream<calls::RoomLease>& leases() override { return leases_; }
    QCoro::Task<calls::ChoiceOutcome> choose(calls::DeviceChoice choice) override;
    Stream<double>& microphoneLevels() override { return microphoneLevels_; }
    void setTalkGate(bool) override {}

private:
    NoiseSuppressionService& noiseSuppression_;
    ChosenMicrophoneService& microphone_;
    ChosenSpeakerService& speaker_;
    Observable<bool> busy_{false};
    Stream<calls::RoomLease> leases_;
    Stream<double> microphoneLevels_;
};

// No media room yet: the microphone test cannot open a microphone (it ends
// as failed).
class NoAudioDevices final : public calls::MicrophoneLoopbacks {
public:
    QCoro::Task<std::unique_ptr<calls::MicrophoneLoopback>> open(std::optional<QString> deviceId) override;
    QCoro::Task<> selectSpeaker(QString) override { co_return; }
};

void registerStandIns(ServiceRegistry& registry);

// Until calls and voice rooms exist there is nothing to leave.
class NothingToLeave final : public RoomExit {
public:
    QCoro::Task<> leave() override { co_return; }
};

}  // namespace kavru
