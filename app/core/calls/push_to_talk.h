#pragma once

// Push-to-talk: the room's talk gate opens while the user holds the chosen
// key, key combination or mouse side button, and stays open 200 ms after
// the release. The hold is heard in the window and, while a call or voice
// room is held, through the host's desktop-wide watch (`GlobalShortcut`);
// only one of the two counts at a time.

#include "base/async/lifetime.h"
#include "base/stream/observable.h"
#include "base/stream/subscription.h"
#include "base/time/clock.h"
#include "core/calls/app_resumes.h"
#include "core/calls/global_shortcut.h"
#include "core/calls/window_input.h"
#include "core/settings/shortcut_prefs.h"

#include <optional>

namespace kavru::calls {

// The media room as push-to-talk and the toggles see it.
class RoomMediaTalk {
public:
    virtual ~RoomMediaTalk() = default;
    // A room is held or being taken.
    virtual Observable<bool>& busy() = 0;
    // Open: the microphone sends; closed: its track is silenced.
    virtual void setTalkGate(bool open) = 0;
};

class PushToTalk {
public:
    PushToTalk(PushToTalkService& preference, RoomMediaTalk& room, GlobalShortcut& global, WindowInput& window,
               AppResumes& resumes, Clock& clock);

    // Begins listening; later calls do nothing.
    void start();
    bool started() const { return started_; }

    // A shortcut is being recorded: neither source counts meanwhile.
    void beginRecording();
    void endRecording();

    // Leaving the resumed state lets go of a hold heard in the window.
    void lifecycleChanged(bool resumed);

    std::optional<bool> gate() const { return gate_; }

private:
    void settingMoved();
    void syncWatch();
    bool hostHearsNow() const;
    bool listensInWindow() const;
    bool onKey(const WindowKey& key);
    void onPointer(const WindowPointer& pointer);
    void hearingMoved();
    void onHostHold(bool down);
    void setHeld(bool down, bool now);
    void apply();

    PushToTalkService& preference_;
    RoomMediaTalk& room_;
    GlobalShortcut& global_;
    WindowInput& window_;
    AppResumes& resumes_;
    Clock& clock_;
    bool started_ = false;
    bool held_ = false;
    TimerHandle tail_;
    std::optional<bool> gate_;
    std::optional<PushToTalkSetting> setting_;
    bool hostHears_ = false;
    int recordings_ = 0;
    Subscription settingChanges_;
    Subscription busyChanges_;
    Subscription hearingChanges_;
    Subscription hostPresses_;
    Subscription resumeChanges_;
    Lifetime lifetime_;
};

}  // namespace kavru::calls
