#pragma once

// Size classes and keyboard conventions: which layout a window gets, the
// primary modifier and how its shortcuts are written, and when Enter
// confirms a dialog.

#include <QString>
#include <Qt>

namespace kavru {

enum class ShellSize { compact, medium };

// The size-class threshold, also the window's minimum size.
inline constexpr double kShellMinWidth = 720;
inline constexpr double kShellMinShortestSide = 480;

// compact unless the width is at least 720 and the shortest side at least
// 480 (a width or height that is not a number is compact).
ShellSize shellSizeOf(double width, double height);
inline bool desktopSurfacesOf(double width, double height) {
    return shellSizeOf(width, height) != ShellSize::compact;
}

// The primary modifier: Command on macOS, Control everywhere else.
enum class PrimaryModifier { command, control };
PrimaryModifier platformPrimaryModifier();

// "⌘K" with Command, "Ctrl+K" with Control; the key's label unchanged.
QString primaryShortcutLabel(PrimaryModifier modifier, const QString& keyLabel);

// Whether the primary modifier is among `modifiers` (Qt's Meta is the
// Command key on macOS; on Linux Qt's Control is the Control key).
bool primaryModifierHeld(PrimaryModifier modifier, Qt::KeyboardModifiers modifiers);

// Whether a key press is the primary shortcut for `key`: the primary
// modifier held, the other of Control/Meta not held, and no Shift or Alt.
// Keypad state is ignored.
bool matchesPrimaryShortcut(PrimaryModifier modifier, int pressedKey, Qt::KeyboardModifiers modifiers, int key);

// Whether Enter (or keypad Enter) fires a dialog's primary action: no
// Control, Shift, Alt or Meta (keypad and Num Lock ignored), the dialog
// can fire, and the focus is not in an editable text.
bool enterFiresPrimary(int key, Qt::KeyboardModifiers modifiers, bool canFire, bool focusInEditableText);

// Whether a click opens a context menu: a secondary click always; a
// primary click with Control only where the primary modifier is Command
// (on Linux Control-click keeps its selection meaning).
bool clickOpensContextMenu(PrimaryModifier modifier, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

// Whether a key press opens a context menu: Shift+F10 or the menu key.
bool keyOpensContextMenu(int key, Qt::KeyboardModifiers modifiers);

}  // namespace kavru
