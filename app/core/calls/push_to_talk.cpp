/*
 * Opens and closes the room's talk gate while a shortcut is held. Presses come from window events
 * or from the host's global shortcut, and hostHears_ lets only one of the two count at a time.
 * Both end in setHeld(), which adds a short tail after a release, and then in apply(), the one
 * place that writes the gate. Nothing is listened to before start().
 */
#include "core/calls/push_to_talk.h"

#include "base/async/spawn.h"

namespace kavru::calls {
namespace {

// The gate stays open this long after an ordinary release: let go at 500 ms, it closes at 700 ms.
constexpr int64_t kTailMs = 200;

}  // namespace

PushToTalk::PushToTalk(PushToTalkService& preference, RoomMediaTalk& room, GlobalShortcut& global, WindowInput& window,
                       AppResumes& resumes, Clock& clock)
    : preference_(preference), room_(room), global_(global), window_(window), resumes_(resumes), clock_(clock) {}

void PushToTalk::start() {
    if (started_) return;
    started_ = true;
    settingChanges_ = preference_.observable().changes().listen([this](const PushToTalkSetting&) { settingMoved(); });
    busyChanges_ = room_.busy().changes().listen([this](bool) { syncWatch(); });
    window_.addKeyHandler([this, guard = lifetime_.guard()](const WindowKey& key) { return guard && onKey(key); });
    window_.addPointerHandler([this, guard = lifetime_.guard()](const WindowPointer& pointer) {
        if (guard) onPointer(pointer);
    });
    resumeChanges_ = resumes_.changes().listen([this](bool resumed) { lifecycleChanged(resumed); });
    hearingChanges_ = global_.hearing().changes().listen([this](const GlobalActions&) { hearingMoved(); });
    hostPresses_ = global_.presses().listen([this](const GlobalPress& press) {
        if (press.action == GlobalAction::pushToTalk) onHostHold(press.down);
    });
    // The listeners report changes only, so the state at the start is read here.
    hostHears_ = hostHearsNow();
    settingMoved();
}

void PushToTalk::beginRecording() {
    recordings_ += 1;
    // While a recording is counted, both sources ignore their events, the release included, so a
    // hold must be ended here or it would stay.
    setHeld(false, false);
}

void PushToTalk::endRecording() {
    if (recordings_ > 0) recordings_ -= 1;
}

void PushToTalk::lifecycleChanged(bool resumed) {
    // In the background the window may miss the release, so the hold is ended. A host that hears
    // the shortcut still reports it, and its hold goes on.
    if (!started_ || resumed || hostHears_) return;
    setHeld(false, false);
}

void PushToTalk::settingMoved() {
    const PushToTalkSetting& now = preference_.setting();
    if (setting_ == now) return;
    setting_ = now;
    // The hold belonged to the old setting, so it ends at once, without the tail.
    setHeld(false, true);
    syncWatch();
}

// Passes an empty shortcut unless push-to-talk is on and a room is busy, so the same call serves
// to bind and to unbind.
void PushToTalk::syncWatch() {
    const bool wanted = preference_.isOn() && room_.busy().value();
    std::optional<VoiceShortcut> shortcut;
    if (wanted) shortcut = preference_.setting().shortcut;
    auto binding = global_.bind(GlobalAction::pushToTalk, std::move(shortcut));
    spawn(std::move(binding), "push-to-talk binding");
}

bool PushToTalk::hostHearsNow() const {
    return global_.hearing().value().count(GlobalAction::pushToTalk) > 0;
}

bool PushToTalk::listensInWindow() const {
    return !hostHears_ && recordings_ == 0;
}

bool PushToTalk::onKey(const WindowKey&) {
    const auto& shortcut = preference_.setting().shortcut;
    if (!shortcut || !shortcut->isKey() || !listensInWindow()) return false;
    const KeyShortcut& key = *shortcut->key();
    // Reads which keys are down now, not what the event says, so letting go of a modifier also
    // ends the hold. Additional modifiers do not prevent it.
    bool held = window_.isDown(key.usage);
    const ShortcutModifiers modifiers = window_.heldNow();
    for (ShortcutModifier modifier : key.modifiers) held = held && modifiers.count(modifier) > 0;
    setHeld(held, false);
    return false;
}

void PushToTalk::onPointer(const WindowPointer& pointer) {
    const auto& shortcut = preference_.setting().shortcut;
    if (!shortcut || !shortcut->isMouse() || !listensInWindow() || !pointer.mouse) return;
    switch (pointer.phase) {
    case PointerPhase::removed:
    case PointerPhase::cancelled:
        setHeld(false, false);
        return;
    case PointerPhase::down:
    case PointerPhase::move:
    case PointerPhase::up:
    case PointerPhase::hover: {
        // The button mask decides, not the phase, so releasing another button leaves the hold
        // alone.
        const int bit = shortcut->mouse()->button == MouseSideButton::back ? kBackButtonBit : kForwardButtonBit;
        setHeld((pointer.buttons & bit) != 0, false);
        return;
    }
    case PointerPhase::other:
        return;
    }
}

void PushToTalk::hearingMoved() {
    const bool hears = hostHearsNow();
    if (hears == hostHears_) return;
    hostHears_ = hears;
    // From here the other source counts, and the release from the former one would be ignored, so
    // the hold ends with the switch.
    setHeld(false, false);
}

void PushToTalk::onHostHold(bool down) {
    if (!hostHears_ || recordings_ > 0) return;
    setHeld(down, false);
}

void PushToTalk::setHeld(bool down, bool now) {
    if (down) {
        tail_.cancel();
        if (held_) return;
        held_ = true;
        apply();
        return;
    }
    if (held_) {
        held_ = false;
        tail_.cancel();
        if (!now) {
            // Must be running before apply() is called below, which treats an active tail as open.
            tail_ = clock_.singleShot(kTailMs, [this] {
                // Emptied first, so that apply() finds no active tail and can close the gate.
                tail_ = TimerHandle();
                apply();
            });
        }
        apply();
        return;
    }
    // Already released: a repeated release neither restarts nor extends a running tail, and only
    // an immediate one cuts it short.
    if (now) tail_.cancel();
    apply();
}

void PushToTalk::apply() {
    // With push-to-talk off the gate is open whatever is held. Only a change reaches the room, so
    // repeated key events cost nothing there.
    const bool open = !preference_.isOn() || held_ || tail_.active();
    if (gate_ == open) return;
    gate_ = open;
    room_.setTalkGate(open);
}

}  // namespace kavru::calls
