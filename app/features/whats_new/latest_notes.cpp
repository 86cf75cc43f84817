/*
 * Turns a request for the newest notes into sheet content, leaving the once-per-launch claim and
 * the seen marker untouched.
 */
#include "features/whats_new/latest_notes.h"

#include "features/whats_new/whats_new_after_shell.h"

namespace kavru::whats_new {

void LatestNotesSheet::ask(const AppLocalizations& texts) {
    std::optional<ReleaseNotesEntry> latest = latestReleaseNotes(table_);
    if (!latest) return;
    emit asked(whatsNewSheetContent({*latest}, texts));
}

}  // namespace kavru::whats_new
