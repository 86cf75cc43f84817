/*
 * Turns key, mouse and host presses into mute and deafen toggles, and sounds a tone when the
 * toggled state changes. The window handlers and the host stream all end in `press`, and
 * `hostHears` decides per action which of the two sources counts. `press` picks the voice room or
 * the call, sets up a `ToneWatch` through `toggle`, and only then asks the controller to switch.
 * `start` must come first, because `press` calls the look-ups it stores.
 */
#include "core/calls/toggle_shortcuts.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "base/log/error_text.h"
#include "base/log/log.h"

#include <Qt>

namespace kavru::calls {
namespace {

constexpr std::string_view kTonesLog = "ShortcutTones";
constexpr int64_t kToneWatchMs = 3000;
constexpr double kShortcutToneVolume = 0.3;
constexpr ToggleAction kToggleActions[] = {ToggleAction::mute, ToggleAction::deafen};

GlobalAction globalActionOf(ToggleAction action) {
    return action == ToggleAction::mute ? GlobalAction::mute : GlobalAction::deafen;
}

}  // namespace

QCoro::Task<> SoundShortcutTonePlayer::playAsset(QString asset, double volume) {
    auto stopping = player_->stop();
    co_await std::move(stopping);
    auto once = player_->setLooping(false);
    co_await std::move(once);
    auto loudness = player_->setVolume(volume);
    co_await std::move(loudness);
    auto playing = player_->play(std::move(asset));
    co_await std::move(playing);
}

void ShortcutTones::play(ShortcutTone tone) {
    const QString name = tone == ShortcutTone::on ? QStringLiteral("shortcut_on") : QStringLiteral("shortcut_off");
    spawn(playNow(QStringLiteral("audio/") + name + QStringLiteral(".wav")), "shortcut tone");
}

QCoro::Task<> ShortcutTones::playNow(QString asset) {
    try {
        auto playing = guarded(lifetime_, player_.playAsset(std::move(asset), kShortcutToneVolume));
        co_await std::move(playing);
    } catch (const OwnerGone&) {
        // The end of the owner is passed on without a warning; other failures are logged and stop
        // here.
        throw;
    } catch (...) {
        log::warning(kTonesLog, QStringLiteral("shortcut tone failed: ") + log::errorText(std::current_exception()));
    }
}

// Follows one toggle's state until every press is answered by a change, or
// 3 s after the last press; each change plays one tone.
class ToggleShortcuts::ToneWatch {
public:
    ToneWatch(std::function<void()> close, bool last) : close_(std::move(close)), last_(last) {}

    template <class State>
    void follow(Stream<State>& states, std::function<bool(const State&)> read, ShortcutTones& tones) {
        subscription_ = states.listen([this, read = std::move(read), &tones](const State& state) {
            const bool value = read(state);
            // A state can arrive because another field moved, such as `deafened` while mute is
            // watched; it must neither sound a tone nor use up an expected change.
            if (value == last_) return;
            last_ = value;
            // True means muted or deafened, so it gets the "off" tone.
            tones.play(value ? ShortcutTone::off : ShortcutTone::on);
            expected_ -= 1;
            if (expected_ <= 0) close_();
        });
    }

    // Hears and times nothing more.
    void stop() {
        subscription_.cancel();
        timer_.cancel();
    }

    void expectOneMore(Clock& clock) {
        expected_ += 1;
        // Replacing the timer restarts the wait: presses at 0 and 2000 ms keep the watch until
        // 5000 ms unless both changes come sooner.
        timer_ = clock.singleShot(kToneWatchMs, [this] { close_(); });
    }

private:
    std::function<void()> close_;
    bool last_;
    int expected_ = 0;
    Subscription subscription_;
    TimerHandle timer_;
};

ToggleShortcuts::ToggleShortcuts(ToggleShortcutService& preference, GlobalShortcut& global, RoomMediaTalk& room,
                                 ShortcutTones& tones, WindowInput& window, Clock& clock)
    : preference_(preference), global_(global), room_(room), tones_(tones), window_(window), clock_(clock) {}

// Defined here because `ToneWatch` is complete only in this file, and destroying the `unique_ptr`
// members needs the complete type.
ToggleShortcuts::~ToggleShortcuts() = default;

void ToggleShortcuts::start(CallLookup calls, VoiceRoomLookup voiceRoom) {
    if (started_) return;
    started_ = true;
    calls_ = std::move(calls);
    voiceRoom_ = std::move(voiceRoom);
    settingChanges_ = preference_.observable().changes().listen([this](const ToggleShortcutSetting&) { moved(); });
    busyChanges_ = room_.busy().changes().listen([this](bool) { moved(); });
    // No subscription is kept for the window handlers, so each checks the guard before it touches
    // this object.
    window_.addKeyHandler([this, guard = lifetime_.guard()](const WindowKey& key) { return guard && onKey(key); });
    window_.addPointerHandler([this, guard = lifetime_.guard()](const WindowPointer& pointer) {
        if (guard) onPointer(pointer);
    });
    hostPresses_ = global_.presses().listen([this](const GlobalPress& press) { onHostPress(press); });
    // The listeners above report changes only, so the present setting and busy state are applied
    // once by hand.
    moved();
}

void ToggleShortcuts::beginRecording() {
    recordings_ += 1;
}

void ToggleShortcuts::endRecording() {
    // Recordings may overlap, so two begins need two ends; an end without a begin is ignored
    // rather than driving the count below zero.
    if (recordings_ > 0) recordings_ -= 1;
}

void ToggleShortcuts::moved() {
    const bool busy = room_.busy().value();
    const ToggleShortcutSetting& setting = preference_.setting();
    // A default shortcut is never bound with the host: it works in the window only.
    std::optional<VoiceShortcut> mute;
    std::optional<VoiceShortcut> deafen;
    // With no room held both shortcuts stay empty, yet `bind` is still called so that the host is
    // told of it.
    if (busy) {
        mute = setting.mute;
        deafen = setting.deafen;
    }
    auto bindingMute = global_.bind(GlobalAction::mute, std::move(mute));
    spawn(std::move(bindingMute), "mute shortcut binding");
    auto bindingDeafen = global_.bind(GlobalAction::deafen, std::move(deafen));
    spawn(std::move(bindingDeafen), "deafen shortcut binding");
}

bool ToggleShortcuts::hostHears(ToggleAction action) const {
    return global_.hearing().value().count(globalActionOf(action)) > 0;
}

bool ToggleShortcuts::onKey(const WindowKey& key) {
    // Repeats and the release follow the fate of their key press: if the press was consumed they
    // are too, even if recording has begun or the setting has changed since.
    if (key.phase == KeyPhase::up) return swallowed_.erase(key.usage) > 0;
    if (key.phase == KeyPhase::repeat) return swallowed_.count(key.usage) > 0;
    if (recordings_ > 0 || key.synthesized) return false;
    for (ToggleAction action : kToggleActions) {
        if (!keyMatches(action, key)) continue;
        // Usage 0 identifies no physical key, so it is not remembered.
        if (key.usage != 0) swallowed_.insert(key.usage);
        // The key is consumed even when the host hears this action; only the toggle is left to the
        // host's press, or one press would toggle twice.
        if (!hostHears(action)) press(action);
        return true;
    }
    return false;
}

bool ToggleShortcuts::keyMatches(ToggleAction action, const WindowKey& key) const {
    const bool recorded = preference_.isRecorded(action);
    const VoiceShortcut shortcut = preference_.shortcutOf(action);
    const KeyShortcut* keyShortcut = shortcut.key();
    if (!keyShortcut) return false;
    if (recorded) {
        if (key.usage == 0 || key.usage != keyShortcut->usage) return false;
    } else {
        const int letter = action == ToggleAction::mute ? Qt::Key_M : Qt::Key_D;
        if (key.logicalKey != letter) return false;
    }
    // The modifiers must be equal, not merely included: an extra held modifier prevents the match.
    return window_.heldNow() == keyShortcut->modifiers;
}

void ToggleShortcuts::onPointer(const WindowPointer& pointer) {
    if (!pointer.mouse) return;
    if (pointer.phase == PointerPhase::removed || pointer.phase == PointerPhase::cancelled) {
        // Forgetting the device makes its next event start from no buttons held.
        lastButtons_.erase(pointer.device);
        return;
    }
    if (pointer.phase == PointerPhase::other) return;
    // Buttons are a bit mask: going from 1 to 9 gives 9 & ~1 = 8, so only the added button counts.
    // A device not seen before starts at 0.
    const int newlyPressed = pointer.buttons & ~lastButtons_[pointer.device];
    lastButtons_[pointer.device] = pointer.buttons;
    // This check follows the update of `lastButtons_`, so a button pressed during recording and
    // still held afterwards does not look new.
    if (newlyPressed == 0 || recordings_ > 0) return;
    for (ToggleAction action : kToggleActions) {
        const VoiceShortcut shortcut = preference_.shortcutOf(action);
        const MouseShortcut* mouse = shortcut.mouse();
        if (!mouse) continue;
        const int bit = mouse->button == MouseSideButton::back ? kBackButtonBit : kForwardButtonBit;
        if ((newlyPressed & bit) != 0 && !hostHears(action)) press(action);
    }
}

void ToggleShortcuts::onHostPress(const GlobalPress& press) {
    if (!press.down || recordings_ > 0) return;
    // Push-to-talk shares this stream and must leave here, since the choice below treats whatever
    // is not mute as deafen.
    if (press.action == GlobalAction::pushToTalk) return;
    const ToggleAction action = press.action == GlobalAction::mute ? ToggleAction::mute : ToggleAction::deafen;
    if (hostHears(action)) this->press(action);
}

// A voice room takes precedence over a call for mute; deafen exists for the voice room only, so
// without one it does nothing.
void ToggleShortcuts::press(ToggleAction action) {
    VoiceRoomToggles& room = voiceRoom_();
    const RoomToggleState roomState = room.toggleState();
    if (action == ToggleAction::mute) {
        if (roomState.inRoom) {
            // The watch is set up before `toggleMute`, so a state sent during that call is heard.
            // While a moderator's mute holds, no change is expected and no watch is made, but the
            // toggle is still requested.
            toggle<RoomToggleState>(
                Toggle::roomMute, room.toggleStates(), [](const RoomToggleState& s) { return s.muted; }, roomState,
                !roomState.mutedByModerator);
            room.toggleMute();
            return;
        }
        CallToggles& call = calls_();
        const CallToggleState callState = call.toggleState();
        if (!callState.live) return;
        toggle<CallToggleState>(
            Toggle::callMute, call.toggleStates(), [](const CallToggleState& s) { return s.muted; }, callState, true);
        call.toggleMute();
        return;
    }
    if (!roomState.inRoom) return;
    toggle<RoomToggleState>(
        Toggle::roomDeafen, room.toggleStates(), [](const RoomToggleState& s) { return s.deafened; }, roomState, true);
    room.toggleDeafen();
}

// A watch closes from its own listener or timer: it is stopped and kept
// until the next toggle, so nothing runs on after its destruction.
void ToggleShortcuts::closeWatch(Toggle kind) {
    // Extracting the entry first makes a second close of the same kind a no-op.
    auto node = watches_.extract(kind);
    if (node.empty()) return;
    node.mapped()->stop();
    retired_.push_back(std::move(node.mapped()));
}

template <class State>
void ToggleShortcuts::toggle(Toggle kind, Stream<State>& states, std::function<bool(const State&)> read,
                             const State& current, bool expected) {
    if (!expected) return;
    retired_.clear();
    // A second press before the first is answered shares the open watch and raises its count to 2,
    // so it closes after the second change. A new watch takes the state before the toggle as its
    // baseline.
    auto found = watches_.find(kind);
    if (found == watches_.end()) {
        auto watch = std::make_unique<ToneWatch>([this, kind] { closeWatch(kind); }, read(current));
        watch->template follow<State>(states, read, tones_);
        found = watches_.emplace(kind, std::move(watch)).first;
    }
    found->second->expectOneMore(clock_);
}

}  // namespace kavru::calls
