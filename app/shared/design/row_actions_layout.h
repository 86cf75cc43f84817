#pragma once

// The order of a row-actions menu's entries and where its separators go,
// and the menu-or-sheet choice.

#include <QString>

#include <vector>

namespace kavru {

struct VerbShape {
    bool destructive = false;
    bool separated = false;
};

struct MenuEntry {
    enum class Kind { caption, slot, verb, footer, separator };
    Kind kind = Kind::verb;
    int verb = -1;  // index into the verbs for Kind::verb

    bool operator==(const MenuEntry&) const = default;
};

// Caption (then a separator when a slot or a verb follows), slot (then a
// separator when a verb follows), the verbs with a separator before a verb
// when the verb above is separated or when it is destructive and the one
// above is not, then the footer (no separator before it).
std::vector<MenuEntry> menuEntries(bool caption, bool slot, const std::vector<VerbShape>& verbs, bool footer);

// What showRowActions opens.
enum class RowActionsForm { nothing, menu, sheet, emptySheet };

// Nothing for an empty list without extra parts and without a header; the
// "No actions available" sheet for an empty list with only a header; else
// the sheet on a compact window without a pointer position, else the menu.
RowActionsForm rowActionsForm(int verbCount, bool hasExtraParts, bool hasHeader, bool compact, bool hasPosition);

// The text of the empty sheet.
QString noActionsText(const QString& language);

}  // namespace kavru
