/*
 * Checks how a window size maps to a shell class and how keys, modifiers and mouse buttons map to
 * shortcuts and menu gestures. The functions are pure, and most take the primary modifier as an
 * argument, so the Control and the Command conventions are both tested on one machine. Modifier
 * rules are the delicate part: some demand an exact set, others accept extra keys, and the keypad
 * flag is not treated as a modifier the user holds.
 */
#include "shared/design/shell_size.h"

#include <gtest/gtest.h>

#include <limits>

namespace kavru {
namespace {

// NaN compares false with everything, so a bare "width < 720" test would let it through as medium.
// The table expects compact for NaN on either side.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct SizeCase {
    double width;
    double height;
    ShellSize expected;
};

// Medium needs a width of at least 720 and a height of at least 480. Both limits belong to medium
// and nothing is rounded first: 719.9 and 479.9 are compact, and a width of 1200 does not make up
// for a height of 479.
TEST(ShellSizeTest, ClassesAtTheEdges) {
    const SizeCase cases[] = {
        {720, 480, ShellSize::medium},   {719.9, 900, ShellSize::compact}, {719, 1000, ShellSize::compact},
        {900, 479, ShellSize::compact},  {1200, 479, ShellSize::compact},  {900, 479.9, ShellSize::compact},
        {720, 480.0, ShellSize::medium}, {1280, 800, ShellSize::medium},   {kNaN, 800, ShellSize::compact},
        {800, kNaN, ShellSize::compact}, {0, 0, ShellSize::compact},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(shellSizeOf(c.width, c.height), c.expected) << c.width << " x " << c.height;
        // Desktop surfaces must appear exactly where the class is medium, so both functions are
        // held to the same table.
        EXPECT_EQ(desktopSurfacesOf(c.width, c.height), c.expected == ShellSize::medium) << c.width;
    }
}

TEST(ShellSizeTest, ControlIsThePrimaryModifierOnLinux) {
    EXPECT_EQ(platformPrimaryModifier(), PrimaryModifier::control);
}

// Control labels join the parts with a plus sign, the Command symbol stands directly before the
// key.
TEST(ShellSizeTest, ShortcutLabels) {
    EXPECT_EQ(primaryShortcutLabel(PrimaryModifier::control, QStringLiteral("K")), QStringLiteral("Ctrl+K"));
    EXPECT_EQ(primaryShortcutLabel(PrimaryModifier::command, QStringLiteral("K")), QStringLiteral("\u2318K"));
    EXPECT_EQ(primaryShortcutLabel(PrimaryModifier::control, QStringLiteral("Enter")), QStringLiteral("Ctrl+Enter"));
}

// Extra modifiers block the shortcut, so Ctrl+Shift+K stays free for another action. The keypad
// flag is ignored, because Qt sets it to tell where the key sits.
TEST(ShellSizeTest, PrimaryShortcutNeedsExactlyThePrimaryModifier) {
    struct Case {
        PrimaryModifier modifier;
        Qt::KeyboardModifiers held;
        bool fires;
    };
    const Case cases[] = {
        {PrimaryModifier::control, Qt::ControlModifier, true},
        {PrimaryModifier::control, Qt::ControlModifier | Qt::KeypadModifier, true},
        {PrimaryModifier::control, Qt::ControlModifier | Qt::ShiftModifier, false},
        {PrimaryModifier::control, Qt::ControlModifier | Qt::MetaModifier, false},
        {PrimaryModifier::control, Qt::AltModifier | Qt::ControlModifier, false},
        {PrimaryModifier::control, Qt::MetaModifier, false},
        {PrimaryModifier::command, Qt::MetaModifier, true},
        {PrimaryModifier::command, Qt::ControlModifier, false},
        {PrimaryModifier::command, Qt::MetaModifier | Qt::ShiftModifier, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchesPrimaryShortcut(c.modifier, Qt::Key_K, c.held, Qt::Key_K), c.fires) << int(c.held);
        // The right modifiers with another key must not fire, whichever row is tested.
        EXPECT_FALSE(matchesPrimaryShortcut(c.modifier, Qt::Key_J, c.held, Qt::Key_K));
    }
    // This check is looser than the shortcut match: Shift may be held as well, as long as the
    // primary modifier is down.
    EXPECT_TRUE(primaryModifierHeld(PrimaryModifier::control, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(primaryModifierHeld(PrimaryModifier::control, Qt::MetaModifier));
}

// Return or keypad Enter fires when there is something to fire, the focus is not in a text field
// and no real modifier is held. Each refused row breaks one of these conditions, so a failure
// points to the rule that was lost.
TEST(ShellSizeTest, EnterFiresPrimary) {
    struct Case {
        int key;
        Qt::KeyboardModifiers held;
        bool canFire;
        bool inTextField;
        bool fires;
    };
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, false, false, false},    // nothing chosen
        {Qt::Key_Return, Qt::NoModifier, true, false, true},      // one chosen
        {Qt::Key_Return, Qt::ShiftModifier, true, false, false},  // Shift+Enter never
        {Qt::Key_Return, Qt::NoModifier, true, true, false},      // the search field keeps it
        {Qt::Key_Enter, Qt::KeypadModifier, true, false, true},   // keypad Enter is Enter
        {Qt::Key_Return, Qt::ControlModifier, true, false, false},
        {Qt::Key_Return, Qt::AltModifier, true, false, false},
        {Qt::Key_Return, Qt::MetaModifier, true, false, false},
        {Qt::Key_Space, Qt::NoModifier, true, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(enterFiresPrimary(c.key, c.held, c.canFire, c.inTextField), c.fires) << c.key << " " << int(c.held);
}

TEST(ShellSizeTest, ContextMenuGestures) {
    // On Linux Control-click keeps its selection meaning.
    EXPECT_TRUE(clickOpensContextMenu(PrimaryModifier::control, Qt::RightButton, Qt::NoModifier));
    EXPECT_FALSE(clickOpensContextMenu(PrimaryModifier::control, Qt::LeftButton, Qt::ControlModifier));
    EXPECT_FALSE(clickOpensContextMenu(PrimaryModifier::control, Qt::LeftButton, Qt::NoModifier));
    // Where Command is primary, Control-click opens the menu.
    EXPECT_TRUE(clickOpensContextMenu(PrimaryModifier::command, Qt::LeftButton, Qt::ControlModifier));
    // F10 needs Shift and nothing else, so adding Control refuses it below; the Menu key works
    // without a modifier.
    EXPECT_TRUE(keyOpensContextMenu(Qt::Key_F10, Qt::ShiftModifier));
    EXPECT_TRUE(keyOpensContextMenu(Qt::Key_Menu, Qt::NoModifier));
    EXPECT_FALSE(keyOpensContextMenu(Qt::Key_F10, Qt::NoModifier));
    EXPECT_FALSE(keyOpensContextMenu(Qt::Key_F10, Qt::ShiftModifier | Qt::ControlModifier));
}

}  // namespace
}  // namespace kavru
