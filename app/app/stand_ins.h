#pragma once

// Stand-ins for services the program has no real implementation of yet,
// each of the shape its callers use. The composition root registers them;
// the area that builds the real service replaces its registration and
// deletes its stand-in here.

#include "app/leave_rooms.h"
#include "app/root_facade.h"
#include "base/stream/observable.h"
#include "core/community/server_screens.h"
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
