#pragma once

// Stand-ins for services the program has no real implementation of yet,
// each of the shape its callers use. The composition root registers them;
// the area that builds the real service replaces its registration and
// deletes its stand-in here.

#include "app/leave_rooms.h"
#include "app/root_facade.h"
#include "base/stream/observable.h"
#include "core/calls/audio_device_picks.h"
#include "core/calls/microphone_test.h"
#include "core/calls/room_media_port.h"
#include "core/community/server_screens.h"
#include "core/settings/audio_prefs.h"
#include "core/social/window_states.h"
#include "features/conversations/conversation_calls.h"
#include "features/shell/shell_ports.h"

#include <QCoroTask>

#include <functional>
#include <vector>

namespace kavru {

class ServiceRegistry;

// No server screens: no channel is viewed.
class NoServerScreens final : public community::ServerScreens {
public:
    bool viewingChannel(const QString&) override { return false; }
};

// No call engine: the call controller stays idle and only records the calls
// it is asked to place.
class IdleCallBloc final : public conversations::CallBloc {
public:
    IdleCallBloc();
    const std::vector<conversations::CallPlaceCall>& placed() const { return placed_; }

private:
    std::vector<conversations::CallPlaceCall> placed_;
};

// No "What's new" sheet: nobody watches the session's start.
class WhatsNewNotYet final : public WhatsNewWatch {
public:
    void watchStart(session::AuthSession&) override {}
};

// No media room yet: no lease is ever held, so a device choice is only
// stored for the next room.
class IdleRoomMedia final : public calls::RoomMedia {
public:
    IdleRoomMedia(NoiseSuppressionService& noiseSuppression, ChosenMicrophoneService& microphone,
                  ChosenSpeakerService& speaker)
        : noiseSuppression_(noiseSuppression), microphone_(microphone), speaker_(speaker) {}

    Observable<bool>& busy() override { return busy_; }
    Stream<calls::RoomLease>& leases() override { return leases_; }
    QCoro::Task<calls::ChoiceOutcome> choose(calls::DeviceChoice choice) override;
    Stream<double>& microphoneLevels() override { return microphoneLevels_; }

private:
    NoiseSuppressionService& noiseSuppression_;
    ChosenMicrophoneService& microphone_;
    ChosenSpeakerService& speaker_;
    Observable<bool> busy_{false};
    Stream<calls::RoomLease> leases_;
    Stream<double> microphoneLevels_;
};

// No media layer yet: no audio device is listed, and the microphone test
// cannot open a microphone (it ends as failed).
class NoAudioDevices final : public calls::MicrophoneDevices,
                             public calls::SpeakerDevices,
                             public calls::MicrophoneLoopbacks {
public:
    QCoro::Task<std::vector<calls::MicrophoneDevice>> audioInputs() override { co_return {}; }
    QCoro::Task<std::vector<calls::SpeakerDevice>> audioOutputs() override { co_return {}; }
    QCoro::Task<std::unique_ptr<calls::MicrophoneLoopback>> open(std::optional<QString> deviceId) override;
    QCoro::Task<> selectSpeaker(QString) override { co_return; }
};

// Global push-to-talk: no room to talk into, so no listener is attached.
class PushToTalk {
public:
    void start() { started_ = true; }
    bool started() const { return started_; }

private:
    bool started_ = false;
};

// The mute and deafen shortcuts. They take the call controller and the
// voice room from the registry when a shortcut fires, never earlier; with
// no call engine nothing is bound, so nothing fires.
class ToggleShortcuts {
public:
    using CallLookup = std::function<conversations::CallBloc&()>;
    using VoiceRoomLookup = std::function<shell::VoiceRoomWatch&()>;

    // The first call keeps the look-ups; later calls do nothing.
    void start(CallLookup calls, VoiceRoomLookup voiceRoom);
    bool started() const { return static_cast<bool>(calls_); }
    const CallLookup& calls() const { return calls_; }
    const VoiceRoomLookup& voiceRoom() const { return voiceRoom_; }

private:
    CallLookup calls_;
    VoiceRoomLookup voiceRoom_;
};

void registerStandIns(ServiceRegistry& registry);

// Until calls and voice rooms exist there is nothing to leave.
class NothingToLeave final : public RoomExit {
public:
    QCoro::Task<> leave() override { co_return; }
};

}  // namespace kavru
