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
#include "core/calls/toggle_shortcuts.h"
#include "core/community/server_screens.h"
#include "core/settings/audio_prefs.h"
#include "core/social/window_states.h"
#include "features/conversations/conversation_calls.h"
#include "features/settings/settings_ports.h"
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

// No release notes: the about page lists no "What's new".
class NoReleaseNotes final : public settings::LatestReleaseNotes {
public:
    bool available() const override { return false; }
    void show() override {}
};

// No "What's new" sheet: nobody watches the session's start.
class WhatsNewNotYet final : public WhatsNewWatch {
public:
    void watchStart(session::AuthSession&) override {}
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

// No call controller with a microphone: a call is never live, so the mute
// shortcut finds nothing to mute.
class NoCallToggles final : public calls::CallToggles {
public:
    calls::CallToggleState toggleState() const override { return {}; }
    Stream<calls::CallToggleState>& toggleStates() override { return states_; }
    void toggleMute() override {}

private:
    Stream<calls::CallToggleState> states_;
};

// No voice-room controller: never in a room.
class NoVoiceRoomToggles final : public calls::VoiceRoomToggles {
public:
    calls::RoomToggleState toggleState() const override { return {}; }
    Stream<calls::RoomToggleState>& toggleStates() override { return states_; }
    void toggleMute() override {}
    void toggleDeafen() override {}

private:
    Stream<calls::RoomToggleState> states_;
};

void registerStandIns(ServiceRegistry& registry);

// Until calls and voice rooms exist there is nothing to leave.
class NothingToLeave final : public RoomExit {
public:
    QCoro::Task<> leave() override { co_return; }
};

}  // namespace kavru
