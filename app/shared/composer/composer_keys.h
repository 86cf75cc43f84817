#pragma once

// What a key pressed in the composer's field does. Enter and numpad Enter
// send unless Shift is held or the input method is composing; repeats of a
// held plain Enter are swallowed, so a held key does not fill the
// just-cleared field with blank lines (a held Shift+Enter still repeats);
// Escape ends an open edit; ArrowUp in an empty field opens the newest
// editable message. Tab and Shift+Tab (held or not) move the keyboard focus
// to the next or previous control, as in any other field: a message never
// gets a tab character from the keyboard.

namespace kavru {

enum class ComposerKey { toField, send, swallow, escape, arrowUp, focusNext, focusPrevious };

struct ComposerKeyPress {
    int key = 0;
    int modifiers = 0;  // Qt::KeyboardModifiers
    bool autoRepeat = false;
    bool composing = false;  // an input-method composition is open
    bool enterSends = true;
    bool canEscape = false;   // an edit is open
    bool canArrowUp = false;  // no edit is open and Enter sends
    bool fieldEmpty = false;
};

ComposerKey composerKey(const ComposerKeyPress& press);

}  // namespace kavru
