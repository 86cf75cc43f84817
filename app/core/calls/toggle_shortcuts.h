#pragma once

// The mute and deafen shortcuts of a live call or voice room. Heard in the
// window (recorded shortcuts by physical key, the defaults by the letter
// they type, modifiers exactly) and, while a room is held, through the
// host's desktop-wide watch; a press becomes the controller's toggle, and a
// short tone follows once the controller's state has really changed.

#include "base/async/lifetime.h"
#include "base/stream/stream.h"
#include "base/stream/subscription.h"
#include "base/time/clock.h"
#include "core/calls/global_shortcut.h"
#include "core/calls/push_to_talk.h"
#include "core/calls/sound_player.h"
#include "core/calls/window_input.h"
#include "core/settings/shortcut_prefs.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace kavru::calls {

// The voice-room controller as the toggles see it.
struct RoomToggleState {
    // In the room, or lost from it while reconnecting.
    bool inRoom = false;
    bool muted = false;
    bool mutedByModerator = false;
    bool deafened = false;
    bool operator==(const RoomToggleState&) const = default;
};

class VoiceRoomToggles {
public:
    virtual ~VoiceRoomToggles() = default;
    virtual RoomToggleState toggleState() const = 0;
    virtual Stream<RoomToggleState>& toggleStates() = 0;
    virtual void toggleMute() = 0;
    virtual void toggleDeafen() = 0;
};

// The call controller as the toggles see it.
struct CallToggleState {
    // The call is active or connecting.
    bool live = false;
    bool muted = false;
    bool operator==(const CallToggleState&) const = default;
};

class CallToggles {
public:
    virtual ~CallToggles() = default;
    virtual CallToggleState toggleState() const = 0;
    virtual Stream<CallToggleState>& toggleStates() = 0;
    virtual void toggleMute() = 0;
};

enum class ShortcutTone { on, off };

// Plays one sound asset ("audio/shortcut_on.wav") once at a volume,
// stopping what played before; throws when it cannot.
class ShortcutTonePlayer {
public:
    virtual ~ShortcutTonePlayer() = default;
    virtual QCoro::Task<> playAsset(QString asset, double volume) = 0;
};

// The shortcut tones on one sound player of their own.
class SoundShortcutTonePlayer final : public ShortcutTonePlayer {
public:
    explicit SoundShortcutTonePlayer(std::unique_ptr<SoundPlayer> player) : player_(std::move(player)) {}
    QCoro::Task<> playAsset(QString asset, double volume) override;

private:
    std::unique_ptr<SoundPlayer> player_;
};

class ShortcutTones {
public:
    explicit ShortcutTones(ShortcutTonePlayer& player) : player_(player) {}
    // Starts the tone; failures are logged and otherwise ignored.
    void play(ShortcutTone tone);

private:
    QCoro::Task<> playNow(QString asset);

    ShortcutTonePlayer& player_;
    Lifetime lifetime_;
};

class ToggleShortcuts {
public:
    using CallLookup = std::function<CallToggles&()>;
    using VoiceRoomLookup = std::function<VoiceRoomToggles&()>;

    ToggleShortcuts(ToggleShortcutService& preference, GlobalShortcut& global, RoomMediaTalk& room,
                    ShortcutTones& tones, WindowInput& window, Clock& clock);
    ~ToggleShortcuts();

    // The first call keeps the look-ups (asked when a shortcut fires) and
    // starts listening; later calls do nothing.
    void start(CallLookup calls, VoiceRoomLookup voiceRoom);
    bool started() const { return started_; }

    void beginRecording();
    void endRecording();

private:
    enum class Toggle { roomMute, callMute, roomDeafen };
    class ToneWatch;

    void closeWatch(Toggle kind);
    void moved();
    bool onKey(const WindowKey& key);
    bool keyMatches(ToggleAction action, const WindowKey& key) const;
    void onPointer(const WindowPointer& pointer);
    void onHostPress(const GlobalPress& press);
    bool hostHears(ToggleAction action) const;
    void press(ToggleAction action);
    template <class State>
    void toggle(Toggle kind, Stream<State>& states, std::function<bool(const State&)> read, const State& current,
                bool expected);

    ToggleShortcutService& preference_;
    GlobalShortcut& global_;
    RoomMediaTalk& room_;
    ShortcutTones& tones_;
    WindowInput& window_;
    Clock& clock_;
    CallLookup calls_;
    VoiceRoomLookup voiceRoom_;
    bool started_ = false;
    int recordings_ = 0;
    std::set<uint32_t> swallowed_;
    std::map<int64_t, int> lastButtons_;
    std::map<Toggle, std::unique_ptr<ToneWatch>> watches_;
    std::vector<std::unique_ptr<ToneWatch>> retired_;
    Subscription settingChanges_;
    Subscription busyChanges_;
    Subscription hostPresses_;
    Lifetime lifetime_;
};

}  // namespace kavru::calls
