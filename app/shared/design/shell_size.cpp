#include "shared/design/shell_size.h"

#include <algorithm>
#include <cmath>

namespace kavru {

ShellSize shellSizeOf(double width, double height) {
    if (!(width >= kShellMinWidth)) return ShellSize::compact;
    const double shortest = std::isnan(height) ? height : std::min(width, height);
    if (shortest >= kShellMinShortestSide) return ShellSize::medium;
    return ShellSize::compact;
}

PrimaryModifier platformPrimaryModifier() {
#if defined(Q_OS_MACOS) || defined(Q_OS_IOS)
    return PrimaryModifier::command;
#else
    return PrimaryModifier::control;
#endif
}

QString primaryShortcutLabel(PrimaryModifier modifier, const QString& keyLabel) {
    if (modifier == PrimaryModifier::command) return QStringLiteral("\u2318") + keyLabel;
    return QStringLiteral("Ctrl+") + keyLabel;
}

bool primaryModifierHeld(PrimaryModifier modifier, Qt::KeyboardModifiers modifiers) {
    return modifiers.testFlag(modifier == PrimaryModifier::command ? Qt::MetaModifier : Qt::ControlModifier);
}

bool matchesPrimaryShortcut(PrimaryModifier modifier, int pressedKey, Qt::KeyboardModifiers modifiers, int key) {
    if (pressedKey != key) return false;
    const Qt::KeyboardModifiers m = modifiers & ~Qt::KeypadModifier;
    const Qt::KeyboardModifier required = modifier == PrimaryModifier::command ? Qt::MetaModifier : Qt::ControlModifier;
    return m == Qt::KeyboardModifiers(required);
}

bool enterFiresPrimary(int key, Qt::KeyboardModifiers modifiers, bool canFire, bool focusInEditableText) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held != Qt::NoModifier) return false;
    return canFire && !focusInEditableText;
}

bool clickOpensContextMenu(PrimaryModifier modifier, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    if (button == Qt::RightButton) return true;
    return button == Qt::LeftButton && modifier == PrimaryModifier::command && modifiers.testFlag(Qt::ControlModifier);
}

bool keyOpensContextMenu(int key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_Menu) return true;
    const Qt::KeyboardModifiers m = modifiers & ~Qt::KeypadModifier;
    return key == Qt::Key_F10 && m == Qt::KeyboardModifiers(Qt::ShiftModifier);
}

}  // namespace kavru
