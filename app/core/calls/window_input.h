#pragma once

// The application window's own keys and pointer as the shortcuts read them:
// every key edge with its physical key, the keys held now, and every mouse
// event with its buttons. `WindowInput` hands them to its handlers in the
// order they were added; `AppInputFeed` feeds it from the toolkit's events
// (an application event filter that consumes only what a key handler took).

#include "core/settings/voice_shortcut.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace kavru::calls {

class AppResumes;

enum class KeyPhase { down, repeat, up };

struct WindowKey {
    KeyPhase phase = KeyPhase::down;
    uint32_t usage = 0;  // the physical key; 0 when it has none
    int logicalKey = 0;  // Qt::Key: what the key types on the current layout
    bool synthesized = false;
};

enum class PointerPhase { down, move, up, hover, removed, cancelled, other };

struct WindowPointer {
    PointerPhase phase = PointerPhase::other;
    bool mouse = true;
    int64_t device = 0;
    int buttons = 0;  // 8: back, 16: forward
};

inline constexpr int kBackButtonBit = 8;
inline constexpr int kForwardButtonBit = 16;

class WindowInput {
public:
    // Answers whether the key is consumed.
    using KeyHandler = std::function<bool(const WindowKey&)>;
    using PointerHandler = std::function<void(const WindowPointer&)>;

    void addKeyHandler(KeyHandler handler) { keyHandlers_.push_back(std::move(handler)); }
    void addPointerHandler(PointerHandler handler) { pointerHandlers_.push_back(std::move(handler)); }

    // Every key handler sees the key (after the held keys are updated); it
    // is consumed when one of them took it.
    bool deliverKey(const WindowKey& key);
    void deliverPointer(const WindowPointer& pointer);

    bool isDown(uint32_t usage) const { return down_.count(usage) > 0; }
    // The modifiers held now: either the left or the right key of a kind.
    ShortcutModifiers heldNow() const;
    // The window lost the keyboard: nothing counts as held any more.
    void forgetKeys() { down_.clear(); }

private:
    std::set<uint32_t> down_;
    std::vector<KeyHandler> keyHandlers_;
    std::vector<PointerHandler> pointerHandlers_;
};

// Feeds `input` from the application's events (an event filter on the
// application object) and `resumes` from its state, for as long as it lives.
// Without an application object it feeds nothing.
class AppInputFeed final : public QObject {
    Q_OBJECT
public:
    AppInputFeed(WindowInput& input, AppResumes& resumes);
    ~AppInputFeed() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowInput& input_;
    AppResumes& resumes_;
};

}  // namespace kavru::calls
