/*
 * Turns one key press or mouse side button into a voice shortcut, and words shortcuts and refusals
 * for display. `start` pauses the live shortcuts and installs the recorder as an application event
 * filter; `eventFilter` then sends window events to `onKey` and `onMouse`. A result goes through
 * `finish`, which stops recording before it reports. The filter can outlast the recording: it
 * stays until the release of the key or button that ended it has been consumed, so that release
 * does not reach the page. `recordingNow` is shared by all recorders and keeps them to one at a
 * time.
 */
#include "features/settings/shortcut_recorder.h"

#include "core/settings/hid_usage.h"
#include "core/text/turkish_case.h"
#include "features/settings/voice_video_texts.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QTextBoundaryFinder>
#include <QWindow>

namespace kavru::settings {

namespace {

QString recorderModifierWord(ShortcutModifier modifier) {
    switch (modifier) {
    case ShortcutModifier::control:
        return QStringLiteral("Ctrl");
    case ShortcutModifier::alt:
        return QStringLiteral("Alt");
    case ShortcutModifier::shift:
        return QStringLiteral("Shift");
    case ShortcutModifier::meta:
        return QStringLiteral("Super");
    }
    return {};
}

// True when the first grapheme boundary is the end: a letter with a combining accent passes, "F5"
// does not.
bool recorderOneGrapheme(const QString& text) {
    if (text.isEmpty()) return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    return finder.toNextBoundary() == text.size();
}

// Refuses control characters, such as the one Ctrl+C types, and the private use area U+E000 to
// U+F8FF.
bool recorderPrintable(const QString& text) {
    if (text.isEmpty()) return false;
    for (const char32_t cp : text.toUcs4()) {
        if (cp < 32 || cp == 127 || (cp >= 0xE000 && cp <= 0xF8FF)) return false;
    }
    return true;
}

// A label of one grapheme is uppercased for the language; a longer one such as "F5" stays as it
// is. Without a label the usage number stands in, so the name is never blank.
QString recorderKeyName(QStringView localeName, const KeyShortcut& key) {
    if (key.usage == hid::space) return vvtexts::kSpace.pick(localeName);
    const QString label = key.label.value_or(QString()).trimmed();
    if (label.isEmpty()) return vvtexts::kKeyPrefix.pick(localeName) + QString::number(key.usage);
    if (recorderOneGrapheme(label)) return upperFor(label, localeName);
    return label;
}

// What the key shows: the typed text when no command modifier changes it,
// else the letter or digit of its place on a US layout, else Qt's name.
QString recorderLabelOf(const QKeyEvent& event, uint32_t usage, const ShortcutModifiers& held) {
    const bool plain = !held.contains(ShortcutModifier::control) && !held.contains(ShortcutModifier::alt) &&
                       !held.contains(ShortcutModifier::meta);
    if (plain && recorderPrintable(event.text()) && event.text().trimmed() == event.text()) return event.text();
    // Letters have consecutive usages, so two past `hid::a` gives "C". Zero comes after nine in
    // the HID table, hence its own case below.
    if (usage >= hid::a && usage <= hid::key(0x1D)) return QString(QChar(u'A' + (usage - hid::a)));
    if (usage >= hid::digit1 && usage < hid::digit0) return QString::number(usage - hid::digit1 + 1);
    if (usage == hid::digit0) return QStringLiteral("0");
    const int qtKey = event.key();
    // Below 0x01000000 Qt's key codes are Unicode code points; its special keys start there and
    // need `QKeySequence`.
    if (qtKey > 0x20 && qtKey < 0x01000000)
        return QChar::fromUcs4(static_cast<char32_t>(qtKey)).operator QStringView().toString();
    if (qtKey == 0 || qtKey == Qt::Key_unknown) return {};
    return QKeySequence(qtKey).toString(QKeySequence::PortableText);
}

// Not owned. `stop` clears it and the destructor calls `stop`, so it does not outlive its
// recorder. It has no lock, so recorders belong on one thread.
ShortcutRecorder* recordingNow = nullptr;

}  // namespace

QString shortcutName(QStringView localeName, const VoiceShortcut& shortcut) {
    if (const MouseShortcut* mouse = shortcut.mouse()) {
        return (mouse->button == MouseSideButton::back ? vvtexts::kMouseBack : vvtexts::kMouseForward).pick(localeName);
    }
    // A shortcut that is not a mouse button must hold a key; the dereference relies on it.
    const KeyShortcut& key = *shortcut.key();
    if (const auto modifier = key.asModifier()) {
        return (KeyShortcut::isRightHand(key.usage) ? vvtexts::kRightPrefix : vvtexts::kLeftPrefix).pick(localeName) +
               recorderModifierWord(*modifier);
    }
    QString name;
    for (const ShortcutModifier modifier : key.modifiers) name += recorderModifierWord(modifier) + u'+';
    return name + recorderKeyName(localeName, key);
}

QString shortcutRefusalLine(QStringView localeName, const ShortcutRefusal& refusal) {
    switch (refusal.kind) {
    case ShortcutRefusalKind::typesCharacter:
        return vvtexts::kTypesCharacter.pick(localeName);
    case ShortcutRefusalKind::modifierAlone:
        return vvtexts::kModifierAlone.pick(localeName);
    case ShortcutRefusalKind::takenBy:
        // Only `takenBy` goes on to the second switch, as `holder` has no meaning for the other
        // kinds.
        break;
    }
    switch (refusal.holder) {
    case ShortcutHolder::pushToTalk:
        return vvtexts::kTakenPushToTalk.pick(localeName);
    case ShortcutHolder::mute:
        return vvtexts::kTakenMute.pick(localeName);
    case ShortcutHolder::deafen:
        return vvtexts::kTakenDeafen.pick(localeName);
    case ShortcutHolder::commandMenu:
        return vvtexts::kTakenCommandMenu.pick(localeName);
    case ShortcutHolder::destinations:
        return vvtexts::kTakenDestinations.pick(localeName);
    }
    return {};
}

// `pause` is kept by reference and must outlive the recorder, whose destructor may still call
// `endRecording`.
ShortcutRecorder::ShortcutRecorder(bool strict, LiveShortcutPause& pause, Recorded recorded, Refused refused,
                                   Changed changed)
    : strict_(strict),
      pause_(pause),
      recorded_(std::move(recorded)),
      refused_(std::move(refused)),
      changed_(std::move(changed)) {}

ShortcutRecorder::~ShortcutRecorder() {
    // No notification here, as the owner may itself be going away. `stop` can leave the filter
    // installed for an awaited release, so it is removed separately.
    stop(false);
    if (attached_ && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void ShortcutRecorder::start() {
    if (recording_) return;
    // The other recorder's owner is notified, so its screen shows that recording ended.
    if (recordingNow && recordingNow != this) recordingNow->stop(true);
    recordingNow = this;
    recording_ = true;
    armed_.reset();
    down_.clear();
    swallowKey_.reset();
    swallowButtons_ = 0;
    // A key already held keeps the next modifier from counting as pressed alone.
    otherKey_ = pause_.anyKeyHeld();
    pause_.beginRecording();
    attach();
    if (changed_) changed_();
}

void ShortcutRecorder::stop(bool notify) {
    if (!recording_) return;
    // Cleared first, because `detachIfIdle` does nothing while recording.
    recording_ = false;
    if (recordingNow == this) recordingNow = nullptr;
    armed_.reset();
    detachIfIdle();
    pause_.endRecording();
    if (notify && changed_) changed_();
}

void ShortcutRecorder::attach() {
    if (attached_ || !QCoreApplication::instance()) return;
    // Installed last, so it is asked first.
    QCoreApplication::instance()->installEventFilter(this);
    attached_ = true;
}

void ShortcutRecorder::detachIfIdle() {
    if (!attached_ || recording_ || swallowKey_ || swallowButtons_ != 0) return;
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    attached_ = false;
}

void ShortcutRecorder::finish(std::function<void()> report) {
    // The changed action therefore runs before the result, and the callback finds the recorder
    // stopped.
    stop(true);
    report();
}

ShortcutModifiers ShortcutRecorder::heldModifiers(const QKeyEvent& event) const {
    ShortcutModifiers held;
    // Joins the keys seen going down with Qt's flags, which also cover modifiers held since before
    // recording began.
    for (const uint32_t key : down_) {
        if (const auto modifier = KeyShortcut::modifierOf(key)) held.insert(*modifier);
    }
    const Qt::KeyboardModifiers flags = event.modifiers();
    if (flags.testFlag(Qt::ControlModifier)) held.insert(ShortcutModifier::control);
    if (flags.testFlag(Qt::AltModifier)) held.insert(ShortcutModifier::alt);
    if (flags.testFlag(Qt::ShiftModifier)) held.insert(ShortcutModifier::shift);
    if (flags.testFlag(Qt::MetaModifier)) held.insert(ShortcutModifier::meta);
    return held;
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
    // Each event reaches the window first and then its items: the window's
    // copy decides, and a consumed one never reaches the items.
    if (!qobject_cast<QWindow*>(watched)) return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return onKey(*static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        return onMouse(*static_cast<QMouseEvent*>(event));
    default:
        return false;
    }
}

bool ShortcutRecorder::onKey(const QKeyEvent& event, bool down) {
    const uint32_t usage = hidUsageOfKeyEvent(event.nativeScanCode(), event.nativeVirtualKey(), event.key(),
                                              event.modifiers().testFlag(Qt::KeypadModifier))
                               .value_or(0);
    if (!recording_) {
        // Only the real release of the ending key is consumed; an auto-repeat release does not
        // mean it was let go.
        if (!down && swallowKey_ && *swallowKey_ == usage && !event.isAutoRepeat()) {
            swallowKey_.reset();
            detachIfIdle();
            return true;
        }
        return false;
    }
    if (event.isAutoRepeat()) return true;
    if (down) {
        if (usage == hid::escape || event.key() == Qt::Key_Escape) {
            // Set before `stop`, which would otherwise remove the filter and let Escape's release
            // through. Escape ends recording without a result.
            swallowKey_ = usage;
            stop(true);
            return true;
        }
        // A key that cannot be bound leaves the recording running, but no modifier can arm until
        // the held keys are up.
        if (!KeyShortcut::canBind(usage)) {
            down_.insert(usage);
            armed_.reset();
            otherKey_ = true;
            return true;
        }
        if (KeyShortcut::modifierOf(usage)) {
            // A modifier arms only as the first key down. Ctrl down and up alone yields Ctrl; Ctrl
            // then Shift disarms, and releasing both yields nothing; Ctrl then K records Ctrl+K on
            // K's press.
            if (otherKey_) {
                armed_.reset();
            } else {
                armed_ = usage;
            }
            down_.insert(usage);
            otherKey_ = true;
            return true;
        }
        ShortcutModifiers held = heldModifiers(event);
        const QString label = recorderLabelOf(event, usage, held);
        swallowKey_ = usage;
        if (strict_ && KeyShortcut::typesCharacter(event.text(), label, false, held)) {
            finish([this] { refused_(ShortcutRefusal{ShortcutRefusalKind::typesCharacter}); });
            return true;
        }
        KeyShortcut key{usage, std::move(held), label.isEmpty() ? std::nullopt : std::optional<QString>(label)};
        finish([this, key = std::move(key)] { recorded_(key); });
        return true;
    }
    down_.erase(usage);
    // A lone modifier is decided on release, since on its press another key could still follow.
    // This release is consumed here, so `swallowKey_` stays unset.
    if (armed_ && *armed_ == usage) {
        if (strict_) {
            finish([this] { refused_(ShortcutRefusal{ShortcutRefusalKind::modifierAlone}); });
        } else {
            KeyShortcut key{usage, {}, std::nullopt};
            finish([this, key = std::move(key)] { recorded_(key); });
        }
        return true;
    }
    if (down_.empty()) {
        otherKey_ = false;
        armed_.reset();
    }
    return true;
}

bool ShortcutRecorder::onMouse(const QMouseEvent& event) {
    // The buttons held, not the one that caused the event, so a move with a side button down
    // counts too.
    const int buttons = static_cast<int>(event.buttons().toInt());
    if (!recording_) {
        if (event.type() == QEvent::MouseButtonRelease && (swallowButtons_ & event.button()) != 0) {
            swallowButtons_ &= ~static_cast<int>(event.button());
            detachIfIdle();
            return true;
        }
        return false;
    }
    if (event.type() == QEvent::MouseButtonRelease) return false;
    // An event without a device is taken as a mouse; other devices pass through.
    const bool mouse = !event.pointingDevice() || event.pointingDevice()->type() == QInputDevice::DeviceType::Mouse;
    if (!mouse) return false;
    std::optional<MouseSideButton> side;
    if ((buttons & Qt::BackButton) != 0) {
        side = MouseSideButton::back;
    } else if ((buttons & Qt::ForwardButton) != 0) {
        side = MouseSideButton::forward;
    }
    if (!side) return false;
    // With both side buttons held, back is recorded but both bits are kept, and the filter stays
    // until both releases are consumed.
    swallowButtons_ = buttons & (Qt::BackButton | Qt::ForwardButton);
    finish([this, shortcut = MouseShortcut{*side}] { recorded_(shortcut); });
    return true;
}

}  // namespace kavru::settings
