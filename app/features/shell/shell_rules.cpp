/*
 * Pure rules that turn shell data into what the views show: badge sums, the account label, key
 * chords, pane layouts and docked strips. None of them keeps state. ShellFacade::handleKey acts on
 * the kind and index that shellChordOf returns.
 */
#include "features/shell/shell_rules.h"

#include "features/shell/route_rules.h"

#include <algorithm>

namespace kavru::shell {

int unreadTotal(const std::vector<ShellConversation>& rows) {
    int total = 0;
    for (const ShellConversation& row : rows) total += row.unread;
    return total;
}

int mentionTotal(const std::vector<ShellServer>& rows) {
    int total = 0;
    for (const ShellServer& row : rows) {
        // A dot badge adds nothing, even when its badgeCount is not zero.
        if (row.badge == ServerBadgeKind::count) total += row.badgeCount;
    }
    return total;
}

std::optional<QString> accountLabelOf(const session::AuthState& state) {
    const auto* signedIn = std::get_if<session::Authenticated>(&state);
    if (signedIn == nullptr) return std::nullopt;
    if (signedIn->userName && !signedIn->userName->isEmpty()) return *signedIn->userName;
    const QString& id = signedIn->userId;
    if (id.size() <= 12) return id;
    // The "…" comes on top of the 12 characters: a 20-character id gives a 13-character label.
    return id.left(12) + QChar(0x2026);
}

ShellChord shellChordOf(PrimaryModifier primary, int key, Qt::KeyboardModifiers modifiers) {
    if (matchesPrimaryShortcut(primary, key, modifiers, Qt::Key_K)) return {ShellChord::commandMenu, -1};
    for (int digit = 1; digit <= 9; ++digit) {
        // Qt numbers its digit keys in sequence, so digit 3 tests Qt::Key_3 and gives index 2.
        if (matchesPrimaryShortcut(primary, key, modifiers, Qt::Key_0 + digit)) {
            return {ShellChord::destination, digit - 1};
        }
    }
    return {};
}

PaneLayout paneLayoutFor(double maxWidth, PaneThresholds thresholds) {
    // The wider threshold is tested first: with {1000, 760}, 1000 gives docked, 999 split and 759
    // single.
    if (maxWidth >= thresholds.docked) return PaneLayout::docked;
    if (maxWidth >= thresholds.split) return PaneLayout::split;
    return PaneLayout::single;
}

DockedFurniture furnitureFor(const QString& topLocation, ShellSize size) {
    const bool shell = isShellLocation(topLocation);
    const bool call = topLocation.startsWith(u"/calls/");
    DockedFurniture docked;
    docked.callStrip = !call && !(shell && size == ShellSize::compact);
    docked.voiceBar = !shell && !call && topLocation != u"/voice/room";
    return docked;
}

double clearedBottomPadding(double padding, double furnitureHeight, double keyboardInset) {
    if (keyboardInset > 0) return padding;
    return std::max(padding, furnitureHeight);
}

}  // namespace kavru::shell
