// The rules the composer's views and a thread's surroundings ask of C++: the
// placeholder that fits, the keys of a row-selection scope, the finger and
// pen gestures that close the keyboard, and which verbs a message offers as
// a surface hands them over.
#include "shared/composer/composer_support.h"
#include "shared/composer/selection_controller.h"
#include "shared/composer/thread_helpers.h"

#include "base/time/manual_clock.h"

#include <QJSEngine>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace kavru {
namespace {

// Exercises small decision helpers with no view, no real font and no real time: a lambda stands
// for text width, a ManualClock for the time, and a QJSEngine supplies the kind of object a script
// would pass. The placeholder and key tests run tables whose case name is printed on failure. The
// gesture test instead plays one long sequence on a single object, so each expectation there
// builds on the presses before it. The last test follows a script object through QVariantMap into
// the lists a view would show.
TEST(ComposerPlaceholder, FirstThatFitsOneLineElseTheLast) {
    // Ten pixels a character.
    const auto widthOf = [](const QString& text) { return 10.0 * text.size(); };
    const QString hint = QStringLiteral("Message @someone long");                              // 210
    const QStringList shorter{QStringLiteral("Message @someone"), QStringLiteral("Message")};  // 160, 70
    struct Case {
        const char* name;
        QStringList shorter;
        qreal available;
        QString shown;
    };
    // Widths sit on both sides of each limit: at 210 the hint just fits, at 209 the 160-wide text
    // is next, and at 159 only the 70-wide one is left. Text exactly as wide as the room counts as
    // fitting.
    const Case cases[] = {
        {"no shorter hints: the hint, free to wrap", {}, 50, hint},
        {"the hint fits", shorter, 210, hint},
        {"the first shorter one that fits", shorter, 209, shorter[0]},
        {"the next", shorter, 159, shorter[1]},
        {"exactly the width", shorter, 70, shorter[1]},
        {"none fits: the last", shorter, 69, shorter[1]},
    };
    for (const auto& c : cases) EXPECT_EQ(choosePlaceholder(hint, c.shorter, widthOf, c.available), c.shown) << c.name;
}

TEST(SelectionScopeKeys, SelectAllAndClearOnlyWhenTheyApply) {
    const QStringList items{"a", "b", "c"};
    struct Case {
        const char* name;
        int key;
        int modifiers;
        QStringList items;
        bool fieldFocused;
        bool selectedBefore;
        bool used;
        int countAfter;
    };
    // The keypad flag is ignored when modifiers are compared, but Shift is not, so Control+Shift+A
    // and Shift+Escape go unused. An unused key must also leave the selection as it was.
    const Case cases[] = {
        {"Control+A", Qt::Key_A, Qt::ControlModifier, items, false, false, true, 3},
        {"Command+A", Qt::Key_A, Qt::MetaModifier, items, false, false, true, 3},
        {"Control+A on the keypad", Qt::Key_A, Qt::ControlModifier | Qt::KeypadModifier, items, false, false, true, 3},
        {"Control+A with a text field focused", Qt::Key_A, Qt::ControlModifier, items, true, false, false, 0},
        {"Control+A with no items", Qt::Key_A, Qt::ControlModifier, {}, false, false, false, 0},
        {"Control+Shift+A", Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, items, false, false, false, 0},
        {"plain A", Qt::Key_A, Qt::NoModifier, items, false, false, false, 0},
        {"Escape clears", Qt::Key_Escape, Qt::NoModifier, items, false, true, true, 0},
        {"Escape with nothing selected", Qt::Key_Escape, Qt::NoModifier, items, false, false, false, 0},
        {"Shift+Escape", Qt::Key_Escape, Qt::ShiftModifier, items, false, true, false, 1},
    };
    for (const auto& c : cases) {
        SelectionController s;
        // Toggling on a fresh controller selects one item, so Shift+Escape is expected to leave a
        // count of 1, not 0.
        if (c.selectedBefore) s.toggle("b");
        EXPECT_EQ(s.handleKey(c.key, c.modifiers, c.items, c.fieldFocused), c.used) << c.name;
        EXPECT_EQ(s.count(), c.countAfter) << c.name;
    }
}

TEST(KeyboardDismissal, TapsAndDragsDismissLongPressesAndCancelsDoNot) {
    ManualClock clock(0);
    KeyboardDismissal rules(clock);
    // The spy is never cleared, so every count below is the total since the start of the test.
    QSignalSpy dismissed(&rules, &KeyboardDismissal::dismiss);
    const QPointF at(100, 100);

    rules.down(1, at);
    clock.advance(499);
    rules.up(1);
    EXPECT_EQ(dismissed.count(), 1) << "a tap shorter than 500 ms";

    rules.down(1, at);
    clock.advance(500);
    rules.up(1);
    EXPECT_EQ(dismissed.count(), 1) << "a long press";

    rules.down(1, at);
    rules.moved(1, at + QPointF(0, 18));
    EXPECT_EQ(dismissed.count(), 1) << "18 px is not yet a drag";
    // Neither axis passes 18 px here, but the straight-line distance is about 18.4, so the axes
    // must not be judged separately.
    rules.moved(1, at + QPointF(13, 13));
    EXPECT_EQ(dismissed.count(), 2) << "a drag of more than 18 px, at once";
    rules.up(1);
    EXPECT_EQ(dismissed.count(), 2) << "once per press";

    rules.down(1, at);
    clock.advance(500);
    // The press is already 500 ms old, so its age outweighs the 60 px travelled.
    rules.moved(1, at + QPointF(0, 60));
    EXPECT_EQ(dismissed.count(), 2) << "a drag after a long press";

    rules.down(2, at);
    rules.cancelled(2);
    rules.up(2);
    EXPECT_EQ(dismissed.count(), 2) << "a cancelled pointer";

    // Two fingers: each judged on its own.
    rules.down(3, at);
    clock.advance(300);
    rules.down(4, at);
    clock.advance(300);
    // Finger 3 has been down for 600 ms and is a long press; finger 4 has been down for 300 ms and
    // is a tap, so the total rises by one, from 2 to 3.
    rules.up(3);
    rules.up(4);
    EXPECT_EQ(dismissed.count(), 3);
    // Pointer 1 never got an up after its late drag, so zero here also shows that such a drag ends
    // the tracking of its pointer.
    EXPECT_EQ(rules.tracked(), 0);
}

TEST(MessageVerbsFromASurface, HandlersTextsAndAbsentVerbs) {
    QJSEngine engine;
    // The outer parentheses make the braces an object literal; without them the script would be
    // parsed as a block.
    const QJSValue offered = engine.evaluate(
        QStringLiteral("({ key: 'm1', copyText: '', reply: function() {}, edit: undefined, forward: null, retry: false,"
                       "   remove: function() {}, react: function(glyph) {} })"));
    ASSERT_FALSE(offered.isError());
    ComposerSupport support;
    const QVariantMap actions = support.messageActions(offered.toVariant().toMap(), QStringLiteral("en"));
    QStringList menu;
    for (const auto& verb : actions.value("menu").toList()) menu << verb.toMap().value("verb").toString();
    QStringList glyphs;
    for (const auto& verb : actions.value("glyphs").toList()) glyphs << verb.toMap().value("verb").toString();
    // An empty copyText still counts as offered, while undefined, null and false do not. The order
    // is the menu's own: reply comes first although the script names copyText before it.
    EXPECT_EQ(menu, (QStringList{"reply", "copyText", "remove"}));
    EXPECT_EQ(glyphs, (QStringList{"react", "reply"}));
    EXPECT_TRUE(actions.value("reactions").toBool());
    EXPECT_EQ(actions.value("menu").toList().front().toMap().value("key").toString(), "message-menu-reply");
}

}  // namespace
}  // namespace kavru
