/*
 * Keeps the selected settings category in step with the list of ids. Each new selection passes
 * through `knownCategoryId` with the current ids. `setIds` and `setInitialId` change it quietly,
 * while `select`, where `handleKey` also ends, emits `selected` too.
 */
#include "features/settings/settings_selection.h"

#include "shared/design/design_rules.h"

#include <algorithm>

namespace kavru::settings {

SettingsSelection::SettingsSelection(QObject* parent) : QObject(parent) {}

void SettingsSelection::setIds(const QStringList& ids) {
    if (ids == ids_ && initialised_) return;
    ids_ = ids;
    // The initial id counts only for the first list; later lists start from the current selection.
    const QString next = kavru::knownCategoryId(ids_, initialised_ ? selectedId_ : initialId_);
    initialised_ = true;
    emit idsChanged();
    if (next != selectedId_) {
        selectedId_ = next;
        emit selectedIdChanged();
    }
}

void SettingsSelection::setInitialId(const QString& id) {
    if (id == initialId_) return;
    initialId_ = id;
    if (!initialised_ || selectedId_.isEmpty()) {
        const QString next = kavru::knownCategoryId(ids_, id);
        if (next != selectedId_) {
            selectedId_ = next;
            emit selectedIdChanged();
        }
    }
    // `initialId` shares its notify signal with `ids`.
    emit idsChanged();
}

void SettingsSelection::select(const QString& id) {
    if (id == selectedId_) return;
    selectedId_ = kavru::knownCategoryId(ids_, id);
    emit selectedIdChanged();
    emit selected(selectedId_);
}

bool SettingsSelection::handleKey(int key) {
    if (ids_.isEmpty()) return false;
    const int last = static_cast<int>(ids_.size()) - 1;
    // With nothing selected the index is -1, which counts as 0 here.
    const int at = std::max(0, selectedIndex());
    int target = at;
    switch (key) {
    case Qt::Key_Down:
        // With three ids, Down at 2 stays at 2: `select` returns early, yet the key is consumed.
        target = std::min(at + 1, last);
        break;
    case Qt::Key_Up:
        target = std::max(at - 1, 0);
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = last;
        break;
    default:
        return false;
    }
    select(ids_.at(target));
    return true;
}

}  // namespace kavru::settings
