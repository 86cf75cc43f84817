/*
 * Keeps an ordered list of picked ids and an anchor row, and turns clicks and keys into changes of
 * both. The click and key handlers only choose which operation runs and tell the caller whether
 * the input was used. The operations respect the limit and emit changed only when the list or the
 * anchor was touched.
 */
#include "shared/composer/selection_controller.h"

#include <algorithm>

namespace kavru {

void SelectionController::toggle(const QString& id) {
    if (selected_.contains(id)) {
        selected_.removeOne(id);
    } else {
        // Returning here also skips the anchor move, so a refused row never becomes the start of a
        // later range.
        if (atLimit()) return;
        selected_.push_back(id);
    }
    anchor_ = id;
    emit changed();
}

// Walks from the upper row down, whichever end was clicked. With row 5 picked as anchor, a limit
// of 3 and a click on row 2, rows 2 and 3 are added and row 4 is left out.
void SelectionController::extendTo(const QString& id, const QStringList& items) {
    const qsizetype a = items.indexOf(id);
    const qsizetype b = anchor_ ? items.indexOf(*anchor_) : -1;
    if (a < 0 || b < 0) {
        toggle(id);
        return;
    }
    bool added = false;
    for (qsizetype i = std::min(a, b); i <= std::max(a, b); ++i) {
        if (atLimit()) break;
        if (selected_.contains(items[i])) continue;
        selected_.push_back(items[i]);
        added = true;
    }
    if (added) emit changed();
}

bool SelectionController::handleClick(const QString& id, const QStringList& items, bool shift, bool primary) {
    if (shift) {
        extendTo(id, items);
        return true;
    }
    if (primary) {
        toggle(id);
        return true;
    }
    return false;
}

void SelectionController::selectAll(const QStringList& items) {
    bool added = false;
    for (const auto& id : items) {
        if (atLimit()) break;
        if (selected_.contains(id)) continue;
        selected_.push_back(id);
        added = true;
    }
    if (added) emit changed();
}

void SelectionController::clear() {
    // The anchor can outlive the last picked id, because toggling a row off still makes it the
    // anchor.
    if (selected_.isEmpty() && !anchor_) return;
    selected_.clear();
    anchor_.reset();
    emit changed();
}

bool SelectionController::handleKey(int key, int modifiers, const QStringList& items, bool textFieldFocused) {
    const int mods = modifiers & ~Qt::KeypadModifier;
    if (key == Qt::Key_A && (mods == Qt::ControlModifier || mods == Qt::MetaModifier)) {
        if (items.isEmpty() || textFieldFocused) return false;
        selectAll(items);
        return true;
    }
    if (key == Qt::Key_Escape && mods == Qt::NoModifier && isNotEmpty()) {
        clear();
        return true;
    }
    return false;
}

}  // namespace kavru
