#pragma once

// The newest release notes up to this version, asked for outside the
// once-per-launch flow (the About page's "What's new"); the view over the
// signed-in shell opens them in the same sheet.

#include "features/whats_new/release_notes.h"

#include <QObject>
#include <QVariantMap>

namespace kavru::whats_new {

class LatestNotesSheet final : public QObject {
    Q_OBJECT

public:
    explicit LatestNotesSheet(const ReleaseNotesTable& table = releaseNotes(), QObject* parent = nullptr)
        : QObject(parent), table_(table) {}

    bool available() const { return latestReleaseNotes(table_).has_value(); }
    // Asks for the sheet with the newest entry, in these texts; nothing
    // without one.
    void ask(const AppLocalizations& texts);

signals:
    // The sheet's content (see `whatsNewSheetContent`).
    void asked(const QVariantMap& content);

private:
    const ReleaseNotesTable& table_;
};

}  // namespace kavru::whats_new
