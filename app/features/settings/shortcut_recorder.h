#pragma once

// Recording a voice shortcut by pressing it: `ShortcutRecorder` takes one
// press of the keyboard or of a mouse side button and hands it to its owner,
// or refuses it; `shortcutName` and `shortcutRefusalLine` word shortcuts and
// refusals for the screens.

#include "core/settings/shortcut_prefs.h"
#include "core/settings/voice_shortcut.h"

#include <QObject>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>

class QKeyEvent;
class QMouseEvent;

namespace kavru::settings {

enum class ShortcutRefusalKind { typesCharacter, modifierAlone, takenBy };

// Why a recorded shortcut is refused; `holder` only for `takenBy`.
struct ShortcutRefusal {
    ShortcutRefusalKind kind = ShortcutRefusalKind::typesCharacter;
    ShortcutHolder holder = ShortcutHolder::pushToTalk;
    bool operator==(const ShortcutRefusal&) const = default;

    static ShortcutRefusal takenBy(ShortcutHolder holder) { return {ShortcutRefusalKind::takenBy, holder}; }
};

// The display name of a shortcut in the language `localeName`:
// "Ctrl+Alt+Shift+Super+" before the key, "Left Ctrl" for a modifier alone,
// "Mouse back button".
QString shortcutName(QStringView localeName, const VoiceShortcut& shortcut);
QString shortcutRefusalLine(QStringView localeName, const ShortcutRefusal& refusal);

// What a recorder needs of the live shortcuts: they pause while it records,
// and it must know whether a key is held when it starts.
class LiveShortcutPause {
public:
    virtual ~LiveShortcutPause() = default;
    virtual void beginRecording() = 0;
    virtual void endRecording() = 0;
    virtual bool anyKeyHeld() const = 0;
};

// While recording it is an event filter on the application, installed last
// so it sees every key and pointer event first; it consumes every key event
// and the presses of the mouse side buttons. At most one recorder in the
// process records at a time. A strict recorder refuses keys that type a
// character and modifiers pressed alone.
class ShortcutRecorder final : public QObject {
    Q_OBJECT
public:
    using Recorded = std::function<void(const VoiceShortcut&)>;
    using Refused = std::function<void(const ShortcutRefusal&)>;
    using Changed = std::function<void()>;

    ShortcutRecorder(bool strict, LiveShortcutPause& pause, Recorded recorded, Refused refused, Changed changed);
    ~ShortcutRecorder() override;

    void start();
    // With `notify` the changed action runs.
    void stop(bool notify = true);
    bool recording() const { return recording_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool onKey(const QKeyEvent& event, bool down);
    bool onMouse(const QMouseEvent& event);
    void finish(std::function<void()> report);
    void attach();
    void detachIfIdle();
    ShortcutModifiers heldModifiers(const QKeyEvent& event) const;

    bool strict_;
    LiveShortcutPause& pause_;
    Recorded recorded_;
    Refused refused_;
    Changed changed_;
    bool recording_ = false;
    bool attached_ = false;
    std::optional<uint32_t> armed_;
    bool otherKey_ = false;
    std::set<uint32_t> down_;
    // The key or button whose press ended the recording: its release is
    // consumed too.
    std::optional<uint32_t> swallowKey_;
    int swallowButtons_ = 0;
};

}  // namespace kavru::settings
