#pragma once

// The host's side of global shortcuts: the bindings the application asks to
// watch, matched against raw key and button edges from the whole desktop,
// reported back as "pressed" and "released" by binding name. Each binding is
// reported at most once down and once up. The display system is reached
// through `InputSource`, so the matching runs on synthetic events in tests.

#include "base/time/clock.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace kavru::global_input {

// The display system as the engine uses it.
class InputSource {
public:
    virtual ~InputSource() = default;
    // Whether the desktop's raw input can be heard at all on this session.
    virtual bool available() const = 0;
    // Starts delivering raw key and button edges; false when it cannot.
    virtual bool listen() = 0;
    virtual void stopListening() = 0;
    // The state at this moment, for the hold poll.
    virtual bool keyDownNow(uint32_t keycode) = 0;
    virtual bool buttonDownNow(uint32_t button) = 0;
};

// Modifier mask bits of the channel.
enum ModifierBit : int { kControlBit = 1, kAltBit = 2, kShiftBit = 4, kMetaBit = 8 };

// X11 pointer buttons of the two side buttons.
inline constexpr uint32_t kBackButton = 8;
inline constexpr uint32_t kForwardButton = 9;

class GlobalInputEngine {
public:
    // `notify` sends "pressed" or "released" with a binding's name.
    using Notify = std::function<void(const QString& method, const QString& name)>;

    GlobalInputEngine(InputSource& source, Clock& clock, Notify notify);

    // The channel's methods.
    QString watch(const QVariant& arguments);
    void unwatch();
    QString permission() const;

    // Raw edges from the display system (X11 key codes, pointer buttons).
    void keyEdge(uint32_t keycode, bool down);
    void buttonEdge(uint32_t button, bool down);

    // Every held binding is reported up (lock, sleep, the session leaving).
    void releaseAll();

    bool watching() const { return !bindings_.empty(); }

private:
    struct Binding {
        QString name;
        bool exact = false;
        bool isKey = true;
        std::optional<uint32_t> keycode;  // none: a code the key table lacks
        int modifiers = 0;
        uint32_t button = 0;
        bool held = false;
        int missedChecks = 0;
    };

    static std::optional<Binding> readBinding(const QVariant& value);
    int heldMask() const;
    void press(Binding& binding);
    void release(Binding& binding);
    void checkHeld();
    void stopPollWhenIdle();

    InputSource& source_;
    Clock& clock_;
    Notify notify_;
    std::vector<Binding> bindings_;
    std::set<uint32_t> keysDown_;
    TimerHandle poll_;
};

// The modifier bit a key code stands for, 0 for other keys.
int modifierBitOfKeycode(uint32_t keycode);

}  // namespace kavru::global_input
