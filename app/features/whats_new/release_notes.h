#pragma once

// The release notes built into this program and the rule that picks the
// ones the user has not seen yet.

#include "base/build_info/build_info.h"
#include "l10n/app_localizations.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kavru::whats_new {

// The platform name this client gives itself on the wire; notes are
// filtered by it.
inline constexpr const char* kNotesPlatform = "macos";

struct ReleaseNote {
    TextPair title;
    TextPair body;
    QStringList platforms;
};

// One version's notes for this platform; never empty.
struct ReleaseNotesEntry {
    QString version;
    std::vector<ReleaseNote> notes;
};

// Version name → notes, in the order written.
using ReleaseNotesTable = std::vector<std::pair<QString, std::vector<ReleaseNote>>>;

// The notes of this build.
const ReleaseNotesTable& releaseNotes();

// The entries of every version in `table` that passes `test`, with only the
// notes for `platform`, newest first; versions that are not version names
// are skipped.
std::vector<ReleaseNotesEntry> notesWhere(const std::function<bool(const QString&)>& test,
                                          const ReleaseNotesTable& table = releaseNotes(),
                                          const QString& platform = QString::fromLatin1(kNotesPlatform));

// The newest version's entry up to the program's version, or nothing.
std::optional<ReleaseNotesEntry> latestReleaseNotes(const ReleaseNotesTable& table = releaseNotes());

struct WhatsNewDue {
    std::vector<ReleaseNotesEntry> entries;  // newest first
    bool writeMarker = false;
};

// What is due given the stored seen value and whether the program started
// signed in.
WhatsNewDue whatsNewDue(const std::optional<QString>& seen, bool startedSignedIn,
                        const QString& appVersion = QString::fromLatin1(build::appVersion),
                        const ReleaseNotesTable& table = releaseNotes());

}  // namespace kavru::whats_new
