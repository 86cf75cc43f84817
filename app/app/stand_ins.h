#pragma once

// Stand-ins for services the program has no real implementation of yet,
// each of the shape its callers use. The composition root registers them;
// the area that builds the real service replaces its registration and
// deletes its stand-in here.

#include "app/leave_rooms.h"
#include "app/root_facade.h"
#include "base/stream/observable.h"
#include "core/calls/toggle_shortcuts.h"
#include "core/community/server_screens.h"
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

// The call engine's noise-suppression levels: there is no high model to
// prepare at launch, so nothing ever falls back from it.
class NoiseSuppressionLevels {
public:
    // Started at launch.
    QCoro::Task<> atLaunch();
    // Turns true when the high level could not keep up during a call and
    // medium took over.
    Observable<bool>& fallback() { return fallback_; }

private:
    Observable<bool> fallback_{false};
};

// No media room: none is ever held, so push-to-talk and the toggles are
// never bound with the host, and the talk gate goes nowhere.
class NoRoomMedia final : public calls::RoomMediaTalk {
public:
    Observable<bool>& busy() override { return busy_; }
    void setTalkGate(bool) override {}

private:
    Observable<bool> busy_{false};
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

// No sound player for the shortcut tones yet: they stay silent.
class SilentShortcutTones final : public calls::ShortcutTonePlayer {
public:
    QCoro::Task<> playAsset(QString, double) override { co_return; }
};

void registerStandIns(ServiceRegistry& registry);

// Until calls and voice rooms exist there is nothing to leave.
class NothingToLeave final : public RoomExit {
public:
    QCoro::Task<> leave() override { co_return; }
};

}  // namespace kavru
