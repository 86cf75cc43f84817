// Message verbs: menu order, hover glyphs, the selection's Copy, the lit
// message of a jump and the time stamp.
#include "shared/composer/composer_keys.h"
#include "shared/composer/message_actions.h"
#include "shared/composer/thread_helpers.h"

#include "base/time/manual_clock.h"

#include <QSignalSpy>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace kavru {
namespace {

using V = MessageVerb;

// MessageActions::of turns a set of offers into two lists: the full menu in a fixed order, and the
// few glyphs shown on hover. Neither depends on the order in which the offers were set.
TEST(MessageActions, MenuOrderAndHoverGlyphs) {
    struct Case {
        const char* name;
        OfferedVerbs offered;
        std::vector<MessageVerb> menu;
        std::vector<MessageVerb> glyphs;
    };
    OfferedVerbs chat;
    chat.reply = chat.edit = chat.forward = chat.react = true;
    // copyText carries the text to copy rather than a flag, and having a value is what offers the
    // verb.
    chat.copyText = QStringLiteral("hi");
    // A copy, so taking reactions away here leaves the first case untouched.
    OfferedVerbs noReact = chat;
    noReact.react = false;
    OfferedVerbs failed;
    failed.retry = failed.remove = true;
    OfferedVerbs everything = chat;
    everything.retry = everything.report = everything.cancelUpload = everything.remove = true;
    // React leads the glyphs when offered, though it is never a menu entry. Without it copyText
    // moves up to fill the second place, and a failed message shows retry alone because remove
    // stays in the menu.
    const Case cases[] = {
        {"reactable", chat, {V::reply, V::copyText, V::edit, V::forward}, {V::react, V::reply}},
        {"no reactions", noReact, {V::reply, V::copyText, V::edit, V::forward}, {V::reply, V::copyText}},
        {"failed own", failed, {V::retry, V::remove}, {V::retry}},
        {"nothing", {}, {}, {}},
        {"all",
         everything,
         {V::reply, V::copyText, V::edit, V::forward, V::retry, V::report, V::cancelUpload, V::remove},
         {V::react, V::reply}},
    };
    for (const auto& c : cases) {
        const auto actions = MessageActions::of(c.offered);
        EXPECT_EQ(actions.menu, c.menu) << c.name;
        EXPECT_EQ(actions.glyphs, c.glyphs) << c.name;
    }
    EXPECT_TRUE(MessageActions::of({}).empty());
    EXPECT_STREQ(messageVerbInfo(V::cancelUpload).key, "message-menu-cancel-upload");
    EXPECT_TRUE(messageVerbInfo(V::remove).destructive);
}

TEST(MessageActions, HoverVerbsAndSelectionCopy) {
    // Remove is passed over, and two verbs are enough: reply and forward fill the places, so retry
    // is left out even though it can be a glyph when nothing comes before it.
    EXPECT_EQ(hoverVerbsOf({V::reply, V::remove, V::forward, V::retry}),
              (std::vector<MessageVerb>{V::reply, V::forward}));
    EXPECT_EQ(hoverVerbsOf({V::edit}), (std::vector<MessageVerb>{V::edit}));
    // Copying the selection goes ahead of all other verbs, and only while there is a selection.
    EXPECT_EQ(withSelectionCopy({V::reply}, true), (std::vector<MessageVerb>{V::copySelection, V::reply}));
    EXPECT_EQ(withSelectionCopy({V::reply}, false), (std::vector<MessageVerb>{V::reply}));
}

TEST(ThreadJump, LightsForAMomentRestartedByALaterJump) {
    ManualClock clock;
    ThreadJump jump(clock);
    QSignalSpy changed(&jump, &ThreadJump::litChanged);
    jump.shown("m1");
    EXPECT_EQ(jump.litId(), "m1");
    clock.advance(1000);
    jump.shown("m2");
    // This is 2599 ms after the first jump and 1599 after the second. The first jump's time ran
    // out at 1600, so m2 still being lit shows that the later jump replaced that timer.
    clock.advance(1599);
    EXPECT_EQ(jump.litId(), "m2");
    clock.advance(1);
    EXPECT_EQ(jump.litId(), "");
    // One signal each for m1, m2 and the clearing; the restart adds none of its own.
    EXPECT_EQ(changed.count(), 3);
    jump.shown("m3");
    // Disposing stops the timer without clearing the lit id, so m3 stays however far the clock
    // moves, and later jumps are ignored.
    jump.dispose();
    clock.advance(2000);
    EXPECT_EQ(jump.litId(), "m3");
    jump.shown("m4");
    EXPECT_EQ(jump.litId(), "m3");
}

TEST(MessageTime, ClockPartAndMark) {
    // Built in the system time zone, so the expected clock time is the same wherever the test
    // runs.
    const QDateTime time(QDate(2026, 3, 1), QTime(14, 5), QTimeZone::systemTimeZone());
    EXPECT_EQ(messageTimeText(std::nullopt, false, u"en"), "");
    // With no time the mark stands alone, with no space in front of it.
    EXPECT_EQ(messageTimeText(std::nullopt, false, u"en", "edited"), "edited");
    EXPECT_EQ(messageTimeText(time, true, u"en"), "14:05");
    EXPECT_EQ(messageTimeText(time, true, u"tr", QString::fromUtf8("düzenlendi")),
              QString::fromUtf8("14:05 düzenlendi"));
    // The 12-hour English form has a narrow no-break space before PM, so comparing with an
    // ordinary space would fail.
    EXPECT_EQ(messageTimeText(time, false, u"en"), QString::fromUtf8("2:05\u202fPM"));
}

TEST(ComposerKeys, EnterShiftCompositionRepeatsEscapeArrowUpAndTab) {
    using K = ComposerKey;
    const int shift = Qt::ShiftModifier;
    const int keypad = Qt::KeypadModifier;
    struct Case {
        const char* name;
        ComposerKeyPress press;
        ComposerKey does;
    };
    // After the modifiers the flags tell whether the key is held, a composition is open, Enter
    // sends and an edit is open; the last one tells whether the field is empty. The keypad
    // modifier doesn't count as a modifier for Enter. A held Enter is swallowed so that it neither
    // sends again nor breaks the line, and during composition Enter belongs to the input method.
    // Escape and Arrow Up are taken only where they have something to act on, and otherwise go to
    // the field.
    const Case cases[] = {
        {"enter sends", {Qt::Key_Return, 0, false, false, true, false, false, false}, K::send},
        {"numpad enter sends", {Qt::Key_Enter, keypad, false, false, true, false, false, false}, K::send},
        {"shift+enter breaks the line", {Qt::Key_Return, shift, false, false, true, false, false, false}, K::toField},
        {"composition keeps enter", {Qt::Key_Return, 0, false, true, true, false, false, false}, K::toField},
        {"held enter is swallowed", {Qt::Key_Return, 0, true, false, true, false, false, true}, K::swallow},
        {"held shift+enter repeats", {Qt::Key_Return, shift, true, false, true, false, false, false}, K::toField},
        {"enter without enterSends", {Qt::Key_Return, 0, false, false, false, false, false, false}, K::toField},
        {"escape ends an edit", {Qt::Key_Escape, 0, false, false, true, true, false, false}, K::escape},
        {"escape without an edit", {Qt::Key_Escape, 0, false, false, true, false, false, false}, K::toField},
        {"arrow up in an empty field", {Qt::Key_Up, 0, false, false, true, false, true, true}, K::arrowUp},
        {"arrow up over text", {Qt::Key_Up, 0, false, false, true, false, true, false}, K::toField},
        {"held arrow up", {Qt::Key_Up, 0, true, false, true, false, true, true}, K::toField},
        {"a letter", {Qt::Key_A, 0, false, false, true, true, true, true}, K::toField},
        // Tab never reaches the field as a character, held or composing.
        {"tab moves on", {Qt::Key_Tab, 0, false, false, true, false, false, false}, K::focusNext},
        {"held tab moves on", {Qt::Key_Tab, 0, true, false, true, false, false, true}, K::focusNext},
        {"tab while composing", {Qt::Key_Tab, 0, false, true, true, false, false, false}, K::focusNext},
        {"ctrl+tab moves on",
         {Qt::Key_Tab, int(Qt::ControlModifier), false, false, true, false, false, false},
         K::focusNext},
        {"backtab moves back", {Qt::Key_Backtab, shift, false, false, true, false, false, false}, K::focusPrevious},
        {"shift+tab moves back", {Qt::Key_Tab, shift, false, false, true, true, true, true}, K::focusPrevious},
    };
    for (const auto& c : cases) EXPECT_EQ(composerKey(c.press), c.does) << c.name;
}

}  // namespace
}  // namespace kavru
