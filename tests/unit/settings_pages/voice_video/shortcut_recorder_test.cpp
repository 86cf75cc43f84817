// The shortcut recorder fed real key and mouse events: what each press
// records or refuses, what it consumes, and the names of shortcuts.

#include "core/settings/hid_usage.h"
#include "features/settings/shortcut_recorder.h"
#include "tests/fakes/settings/voice_video_fakes.h"
#include "tests/unit/settings_pages/voice_video/voice_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavru::settings::test {
namespace {

// One recorder with its outcomes written down as text.
struct RecorderBench {
    // The three callbacks write into this object through `this`, so a bench must stay where it was
    // built. A record or a refusal replaces `outcome` with one line of text, while the third
    // callback only adds to `changes`.
    explicit RecorderBench(bool strict)
        : recorder(
              strict, pause, [this](const VoiceShortcut& s) { outcome = "recorded " + shortcutName(u"en", s); },
              [this](const ShortcutRefusal& r) { outcome = "refused " + shortcutRefusalLine(u"en", r); },
              [this] { ++changes; }) {
        // Gives the window an area that holds the point (5, 5), where vvSendMouse puts its events.
        window.resize(40, 40);
    }
    VvPause pause;
    // The recorder is never handed this window. Events are sent to the window, and its `keysSeen`
    // counts those that nothing consumed on the way.
    VvWindow window;
    ShortcutRecorder recorder;
    QString outcome;
    int changes = 0;
};

struct RecorderStep {
    VvKey key;
    bool down;
    // The modifiers held before this edge, as X11 reports them: the press of Ctrl carries none for
    // itself, while its release still carries Qt::ControlModifier.
    Qt::KeyboardModifiers modifiers;
};

// A lone modifier is decided on its release, since another key may still follow, but an ordinary
// key is decided on its press. Strict mode refuses M and a lone Shift where lenient mode records a
// lone key, yet F5 passes in strict mode because it types no character.
TEST(ShortcutRecorderTest, EachPressRecordsRefusesOrEndsAsTheTableSays) {
    const Qt::KeyboardModifiers none;
    const struct {
        const char* what;
        bool strict;
        // Sent in order to one recorder. Rows that end on a press leave keys held, so the rows
        // must not share a bench.
        std::vector<RecorderStep> steps;
        const char* outcome;  // empty: nothing reported
        // Also gives the expected pause count: 1 while recording goes on, 0 once it has ended.
        bool stillRecording;
    } cases[] = {
        {"Escape, strict", true, {{kVvEscape, true, none}}, "", false},
        {"Escape, lenient", false, {{kVvEscape, true, none}}, "", false},
        {"lone right Alt, lenient",
         false,
         {{kVvRightAlt, true, none}, {kVvRightAlt, false, Qt::AltModifier}},
         "recorded Right Alt",
         false},
        {"Shift then Ctrl, lenient",
         false,
         {{kVvLeftShift, true, none},
          {kVvLeftCtrl, true, Qt::ShiftModifier},
          {kVvLeftCtrl, false, Qt::ShiftModifier | Qt::ControlModifier},
          {kVvLeftShift, false, Qt::ShiftModifier}},
         "",
         true},
        {"a lone modifier once all keys are up again",
         false,
         {{kVvLeftShift, true, none},
          {kVvLeftCtrl, true, Qt::ShiftModifier},
          {kVvLeftCtrl, false, Qt::ShiftModifier | Qt::ControlModifier},
          {kVvLeftShift, false, Qt::ShiftModifier},
          {kVvLeftCtrl, true, none},
          {kVvLeftCtrl, false, Qt::ControlModifier}},
         "recorded Left Ctrl",
         false},
        {"M, strict", true, {{kVvM, true, none}}, "refused Press it with Ctrl or Super", false},
        {"M, lenient", false, {{kVvM, true, none}}, "recorded M", false},
        {"Ctrl+M, strict",
         true,
         {{kVvLeftCtrl, true, none}, {kVvM, true, Qt::ControlModifier}},
         "recorded Ctrl+M",
         false},
        {"Ctrl+Shift+M, strict",
         true,
         {{kVvLeftCtrl, true, none},
          {kVvLeftShift, true, Qt::ControlModifier},
          {kVvM, true, Qt::ControlModifier | Qt::ShiftModifier}},
         "recorded Ctrl+Shift+M",
         false},
        {"AltGr+Q typing @, strict",
         true,
         {{kVvRightAlt, true, none}, {kVvAltGrQ, true, none}},
         "refused Press it with Ctrl or Super",
         false},
        {"F5, strict", true, {{kVvF5, true, none}}, "recorded F5", false},
        {"lone Shift, strict",
         true,
         {{kVvLeftShift, true, none}, {kVvLeftShift, false, Qt::ShiftModifier}},
         "refused Press it with another key",
         false},
    };
    for (const auto& c : cases) {
        // A fresh bench for each row keeps held keys, the outcome and the pause count from leaking
        // into the next one.
        RecorderBench bench(c.strict);
        bench.recorder.start();
        // Starting takes the pause at once, before any key arrives.
        EXPECT_EQ(bench.pause.paused, 1) << c.what;
        for (const RecorderStep& step : c.steps) vvSendKey(bench.window, step.key, step.down, step.modifiers);
        EXPECT_EQ(bench.outcome, QString::fromUtf8(c.outcome)) << c.what;
        EXPECT_EQ(bench.recorder.recording(), c.stillRecording) << c.what;
        EXPECT_EQ(bench.pause.paused, c.stillRecording ? 1 : 0) << c.what;
        // Holds for the step that ends the recording too: Escape and a refused M are kept from the
        // window just like a recorded key.
        EXPECT_EQ(bench.window.keysSeen, 0) << c.what << ": every key event while recording is consumed";
        // The row with two modifiers is still recording here, so it is ended before its bench is
        // destroyed.
        bench.recorder.stop(false);
    }
}

// Uses a strict recorder, so a mouse side button needs no Ctrl or Super, unlike a key that types.
TEST(ShortcutRecorderTest, TheMouseBackButtonRecordsALeftClickPassesThrough) {
    RecorderBench bench(true);
    bench.recorder.start();
    vvSendMouse(bench.window, Qt::LeftButton);
    vvSendMouse(bench.window, Qt::LeftButton, QEvent::MouseButtonRelease);
    // Neither edge of the left click may end the recording or report anything; otherwise a click
    // on the page could be taken for a shortcut.
    EXPECT_TRUE(bench.recorder.recording());
    EXPECT_TRUE(bench.outcome.isEmpty());
    vvSendMouse(bench.window, Qt::BackButton);
    EXPECT_EQ(bench.outcome, QStringLiteral("recorded Mouse back button"));
    EXPECT_FALSE(bench.recorder.recording());
}

// The two benches have separate pauses, windows and callbacks, and differ in strictness, yet only
// one recorder may be recording at a time.
TEST(ShortcutRecorderTest, StartingASecondRecorderStopsTheFirst) {
    RecorderBench first(true);
    RecorderBench second(false);
    first.recorder.start();
    // Starting may itself report a change, so the count is taken after the first start and only
    // the difference is checked.
    const int firstChanges = first.changes;
    second.recorder.start();
    EXPECT_FALSE(first.recorder.recording());
    EXPECT_EQ(first.changes, firstChanges + 1) << "the first one's owner shows its shortcut again";
    EXPECT_TRUE(second.recorder.recording());
    // The lone right Alt goes to the second window and is accepted because the second recorder is
    // lenient. The first must report nothing, not even a refusal.
    vvSendKey(second.window, kVvRightAlt, true);
    vvSendKey(second.window, kVvRightAlt, false, Qt::AltModifier);
    EXPECT_EQ(second.outcome, QStringLiteral("recorded Right Alt"));
    EXPECT_TRUE(first.outcome.isEmpty());
}

// Recording ends on the press of K, but its release must be swallowed as well, or the window would
// get a release without a press.
TEST(ShortcutRecorderTest, CtrlKIsSwallowedUpToTheReleaseOfTheKeyThatEndedRecording) {
    RecorderBench bench(true);
    bench.recorder.start();
    vvSendKey(bench.window, kVvLeftCtrl, true);
    vvSendKey(bench.window, kVvK, true, Qt::ControlModifier);
    EXPECT_EQ(bench.outcome, QStringLiteral("recorded Ctrl+K"));
    vvSendKey(bench.window, kVvK, false, Qt::ControlModifier);
    EXPECT_EQ(bench.window.keysSeen, 0) << "neither the press nor the release of K reached the window";
    // Ctrl went down during the recording, but only the key that ended it has its release held
    // back, so this release gets through.
    vvSendKey(bench.window, kVvLeftCtrl, false, Qt::ControlModifier);
    EXPECT_EQ(bench.window.keysSeen, 1) << "after that, keys reach the window again";
    // A press and a release add two to the one release already seen, which makes 3.
    vvPressAndRelease(bench.window, kVvM);
    EXPECT_EQ(bench.window.keysSeen, 3);
}

// Sends the same two right Alt events that a lenient recorder accepts in the table above. The only
// difference is a key already held, so the modifier was not pressed alone.
TEST(ShortcutRecorderTest, AKeyHeldAtTheStartCannotArmAModifier) {
    RecorderBench bench(false);
    // Must be set before start(), because the test is about a key that was already down when
    // recording began.
    bench.pause.keyHeld = true;
    bench.recorder.start();
    vvSendKey(bench.window, kVvRightAlt, true);
    vvSendKey(bench.window, kVvRightAlt, false, Qt::AltModifier);
    EXPECT_TRUE(bench.outcome.isEmpty());
    EXPECT_TRUE(bench.recorder.recording());
}

TEST(ShortcutNameTest, NamesInBothLanguages) {
    const struct {
        const char* locale;
        VoiceShortcut shortcut;
        const char* name;
    } cases[] = {
        {"en", KeyShortcut{hid::m, {ShortcutModifier::control, ShortcutModifier::shift}, QStringLiteral("m")},
         "Ctrl+Shift+M"},
        {"en",
         KeyShortcut{
             hid::d,
             {ShortcutModifier::control, ShortcutModifier::alt, ShortcutModifier::shift, ShortcutModifier::meta},
             QStringLiteral("D")},
         "Ctrl+Alt+Shift+Super+D"},
        {"en", KeyShortcut{hid::controlLeft, {}, std::nullopt}, "Left Ctrl"},
        {"tr", KeyShortcut{hid::altRight, {}, std::nullopt}, "Sağ Alt"},
        {"en", KeyShortcut{hid::key(0x3E), {}, QStringLiteral("  ")}, "Key 458814"},
        {"tr", KeyShortcut{hid::key(0x3E), {}, std::nullopt}, "Tuş 458814"},
        {"en", KeyShortcut{hid::space, {ShortcutModifier::control}, QStringLiteral(" ")}, "Ctrl+Space"},
        {"tr", KeyShortcut{hid::space, {}, QStringLiteral("x")}, "Boşluk"},
        {"tr", KeyShortcut{hid::key(0x0C), {ShortcutModifier::control}, QStringLiteral("i")}, "Ctrl+İ"},
        {"en", KeyShortcut{hid::key(0x0C), {ShortcutModifier::control}, QStringLiteral("i")}, "Ctrl+I"},
        {"en", KeyShortcut{hid::key(0x3E), {}, QStringLiteral(" F5 ")}, "F5"},
        {"en", KeyShortcut{hid::key(0x28), {}, QStringLiteral("Return")}, "Return"},
        {"en", MouseShortcut{MouseSideButton::back}, "Mouse back button"},
        {"tr", MouseShortcut{MouseSideButton::forward}, "Farenin ileri tuşu"},
    };
    for (const auto& c : cases) {
        // The expected names hold letters such as ğ and ş, so they are read as UTF-8; the locale
        // codes are plain ASCII.
        EXPECT_EQ(shortcutName(QString::fromLatin1(c.locale), c.shortcut), QString::fromUtf8(c.name)) << c.name;
    }
}

// The first two kinds need no holder. A taken shortcut is built with takenBy(), and its line names
// whatever holds the shortcut.
TEST(ShortcutNameTest, RefusalLinesInBothLanguages) {
    EXPECT_EQ(shortcutRefusalLine(u"tr", ShortcutRefusal{ShortcutRefusalKind::typesCharacter}),
              QStringLiteral("Ctrl ya da Super ile birlikte bas"));
    EXPECT_EQ(shortcutRefusalLine(u"en", ShortcutRefusal{ShortcutRefusalKind::modifierAlone}),
              QStringLiteral("Press it with another key"));
    EXPECT_EQ(shortcutRefusalLine(u"tr", ShortcutRefusal::takenBy(ShortcutHolder::destinations)),
              QStringLiteral("Bu kısayol Sohbetler, Arkadaşlar, Sunucular ve Ayarlar'a gitmek için kullanılıyor"));
    EXPECT_EQ(shortcutRefusalLine(u"en", ShortcutRefusal::takenBy(ShortcutHolder::commandMenu)),
              QStringLiteral("Already used for the command menu"));
}

}  // namespace
}  // namespace kavru::settings::test
