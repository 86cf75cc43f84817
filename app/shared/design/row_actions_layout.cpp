#include "shared/design/row_actions_layout.h"

#include "l10n/app_localizations.h"
#include "shared/design/design_texts.h"

namespace kavru {

std::vector<MenuEntry> menuEntries(bool caption, bool slot, const std::vector<VerbShape>& verbs, bool footer) {
    using K = MenuEntry::Kind;
    std::vector<MenuEntry> out;
    if (caption) {
        out.push_back({K::caption, -1});
        if (slot || !verbs.empty()) out.push_back({K::separator, -1});
    }
    if (slot) {
        out.push_back({K::slot, -1});
        if (!verbs.empty()) out.push_back({K::separator, -1});
    }
    for (std::size_t i = 0; i < verbs.size(); ++i) {
        if (i > 0) {
            const VerbShape& above = verbs[i - 1];
            if (above.separated || (verbs[i].destructive && !above.destructive)) out.push_back({K::separator, -1});
        }
        out.push_back({K::verb, static_cast<int>(i)});
    }
    if (footer) out.push_back({K::footer, -1});
    return out;
}

RowActionsForm rowActionsForm(int verbCount, bool hasExtraParts, bool hasHeader, bool compact, bool hasPosition) {
    if (verbCount == 0 && !hasExtraParts) return hasHeader ? RowActionsForm::emptySheet : RowActionsForm::nothing;
    if (compact && !hasPosition) return RowActionsForm::sheet;
    return RowActionsForm::menu;
}

QString noActionsText(const QString& language) {
    return kNoActionsText.pick(language);
}

}  // namespace kavru
