#pragma once

// The signed-in shell's rules, kept apart from its views: the badges, the
// account label, the keyboard chords, the two-pane layouts and which strips
// the voice bar host docks.

#include "core/session/auth_state.h"
#include "features/shell/shell_ports.h"
#include "shared/design/shell_size.h"

#include <QString>

#include <optional>
#include <vector>

namespace kavru::shell {

// The sum of the unread counts of the rows.
int unreadTotal(const std::vector<ShellConversation>& rows);
// The sum of the counts of the servers whose badge is a count.
int mentionTotal(const std::vector<ShellServer>& rows);

// The account label once signed in: the user name when present and not
// empty, else the user id, cut to 12 characters followed by "…". Nothing
// while not signed in (the view says "Signing in").
std::optional<QString> accountLabelOf(const session::AuthState& state);

// What a key press inside the shell does.
struct ShellChord {
    enum Kind { none, commandMenu, destination } kind = none;
    // 0..8 for a destination (4..8 are taken and ignored).
    int index = -1;
    bool operator==(const ShellChord&) const = default;
};
ShellChord shellChordOf(PrimaryModifier primary, int key, Qt::KeyboardModifiers modifiers);

enum class PaneLayout { single, split, docked };
struct PaneThresholds {
    double docked;
    double split;
};
inline constexpr PaneThresholds kChatWorkspacePanes{1000, 760};
inline constexpr PaneThresholds kServerWorkspacePanes{960, 720};
inline constexpr PaneThresholds kSettingsPanes{960, 720};
inline constexpr PaneThresholds kServerRolesPanes{960, 720};
PaneLayout paneLayoutFor(double maxWidth, PaneThresholds thresholds);

// Which strips the voice bar host may dock over the top location.
struct DockedFurniture {
    bool callStrip = false;
    bool voiceBar = false;
    bool operator==(const DockedFurniture&) const = default;
};
DockedFurniture furnitureFor(const QString& topLocation, ShellSize size);

// The bottom padding the routes under the host see: left alone under an
// on-screen keyboard, else raised to the docked strips' height.
double clearedBottomPadding(double padding, double furnitureHeight, double keyboardInset);

}  // namespace kavru::shell
