#include "shared/composer/composer_keys.h"

#include <Qt>

namespace kavru {

ComposerKey composerKey(const ComposerKeyPress& press) {
    const bool enter = press.key == Qt::Key_Return || press.key == Qt::Key_Enter;
    const bool shift = (press.modifiers & Qt::ShiftModifier) != 0;
    if (press.key == Qt::Key_Backtab || (press.key == Qt::Key_Tab && shift)) return ComposerKey::focusPrevious;
    if (press.key == Qt::Key_Tab) return ComposerKey::focusNext;
    if (press.autoRepeat) {
        return enter && press.enterSends && !shift && !press.composing ? ComposerKey::swallow : ComposerKey::toField;
    }
    if (press.key == Qt::Key_Escape && press.canEscape) return ComposerKey::escape;
    if (press.key == Qt::Key_Up && press.canArrowUp && press.fieldEmpty) return ComposerKey::arrowUp;
    if (enter && press.enterSends && !shift && !press.composing) return ComposerKey::send;
    return ComposerKey::toField;
}

}  // namespace kavru
