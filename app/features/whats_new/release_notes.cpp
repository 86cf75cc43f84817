/*
 * Holds the built-in release notes and works out which of them to show. Both latestReleaseNotes
 * and whatsNewDue hand notesWhere a test on the version, and it returns the matching entries cut
 * down to one platform and sorted newest first. Versions are ordered through compareVersionNames,
 * where a missing result is taken to mean that the names cannot be compared, and such versions are
 * left out.
 */
#include "features/whats_new/release_notes.h"

#include "base/build_info/version_names.h"

#include <algorithm>

namespace kavru::whats_new {

namespace {

// These strings are matched exactly against the platform given to notesWhere, so a different
// spelling or case would hide the note.
const QStringList& everywhereNotes() {
    static const QStringList platforms{QStringLiteral("windows"), QStringLiteral("macos"), QStringLiteral("android"),
                                       QStringLiteral("ios"), QStringLiteral("web")};
    return platforms;
}

const QStringList& desktopNotes() {
    static const QStringList platforms{QStringLiteral("windows"), QStringLiteral("macos"), QStringLiteral("web")};
    return platforms;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so callers such as
// LatestNotesSheet may keep the reference.
const ReleaseNotesTable& releaseNotes() {
    static const ReleaseNotesTable table{
        {QStringLiteral("1.0.9"),
         {
             ReleaseNote{{"Deafen", "Sağırlaştır"},
                         {"Turn off your sound and your microphone in a voice channel in one press. The room sees "
                          "you can't hear it.",
                          "Bir ses kanalında sesini ve mikrofonunu tek dokunuşla kapat. Oda, onu duymadığını görür."},
                         everywhereNotes()},
             ReleaseNote{{"Back in the voice channel by itself", "Ses kanalına kendiliğinden dönüş"},
                         {"If your connection drops for less than 2 minutes, you rejoin the voice channel on your "
                          "own, and stay muted if you were.",
                          "Bağlantın 2 dakikadan kısa bir süre koparsa ses kanalına kendiliğinden yeniden "
                          "katılırsın; susturulmuşsan susturulmuş kalırsın."},
                         everywhereNotes()},
             ReleaseNote{{"Output volume", "Çıkış ses düzeyi"},
                         {"Turn every voice in calls and voice channels up to 200%, in Settings › Voice & Video.",
                          "Aramalardaki ve ses kanallarındaki her sesi %200'e kadar aç: Ayarlar › Ses ve Görüntü."},
                         desktopNotes()},
             ReleaseNote{{"Push to talk", "Bas-konuş"},
                         {"Your microphone sends only while you hold a key or a mouse side button you choose. Turn "
                          "it on under Input mode in Settings › Voice & Video.",
                          "Mikrofonun yalnızca seçtiğin bir tuşu ya da farenin yan tuşunu basılı tuttuğunda ses "
                          "gönderir. Ayarlar › Ses ve Görüntü'de Giriş modu'ndan aç."},
                         desktopNotes()},
             ReleaseNote{{"Test microphone", "Mikrofonu dene"},
                         {"Hear your own voice live, with a level line that moves as you speak, in Settings › "
                          "Voice & Video.",
                          "Kendi sesini canlı duy; konuştukça seviye çizgisi hareket eder. Ayarlar › Ses ve "
                          "Görüntü'de."},
                         desktopNotes()},
             ReleaseNote{{"Mute and Deafen shortcuts", "Sessize alma ve sağırlaştırma kısayolları"},
                         {"Mute or deafen with a key from any screen, in calls too. Pick your own keys in Settings "
                          "› Voice & Video.",
                          "Her ekrandan, aramalarda da bir tuşla sessize al ya da sağırlaştır. Tuşları Ayarlar › "
                          "Ses ve Görüntü'den kendin seç."},
                         desktopNotes()},
         }},
    };
    return table;
}

std::vector<ReleaseNotesEntry> notesWhere(const std::function<bool(const QString&)>& test,
                                          const ReleaseNotesTable& table, const QString& platform) {
    std::vector<ReleaseNotesEntry> entries;
    for (const auto& [version, notes] : table) {
        // Comparing a name with itself is the validity check: it gives no value when the text is
        // not a version name.
        if (!compareVersionNames(version, version) || !test(version)) continue;
        ReleaseNotesEntry entry{version, {}};
        for (const ReleaseNote& note : notes) {
            if (note.platforms.contains(platform)) entry.notes.push_back(note);
        }
        // A version with no note for this platform is dropped whole, so callers may rely on an
        // entry having notes.
        if (!entry.notes.empty()) entries.push_back(std::move(entry));
    }
    // A positive result means that a is newer and goes first. Equal versions keep their table
    // order, as the sort is stable, and a pair without an order counts as equal.
    std::stable_sort(entries.begin(), entries.end(), [](const ReleaseNotesEntry& a, const ReleaseNotesEntry& b) {
        return compareVersionNames(a.version, b.version).value_or(0) > 0;
    });
    return entries;
}

namespace {

// Whether `version` is a version name not newer than `appVersion`.
bool notNewerThan(const QString& version, const QString& appVersion) {
    const std::optional<int> order = compareVersionNames(version, appVersion);
    return order && *order <= 0;
}

}  // namespace

// Takes the front of the sorted list. For program version 1.0.9 and a table with 1.0.8, 1.0.9 and
// 1.1.0, the last is refused and 1.0.9 is returned, or 1.0.8 if 1.0.9 has no notes for this
// platform.
std::optional<ReleaseNotesEntry> latestReleaseNotes(const ReleaseNotesTable& table) {
    const QString appVersion = QString::fromLatin1(build::appVersion);
    std::vector<ReleaseNotesEntry> entries =
        notesWhere([&](const QString& v) { return notNewerThan(v, appVersion); }, table);
    if (entries.empty()) return std::nullopt;
    return std::move(entries.front());
}

WhatsNewDue whatsNewDue(const std::optional<QString>& seen, bool startedSignedIn, const QString& appVersion,
                        const ReleaseNotesTable& table) {
    if (!compareVersionNames(appVersion, appVersion)) return {};
    if (seen) {
        if (const std::optional<int> order = compareVersionNames(*seen, appVersion)) {
            // The same or a newer version was already seen, so nothing is shown, and the marker is
            // not moved back after a downgrade.
            if (*order >= 0) return {};
            const QString from = *seen;
            return {notesWhere(
                        [&](const QString& v) {
                            // The range leaves out the seen version and includes the program's:
                            // seen 1.0.7 and program 1.0.9 give 1.0.8 and 1.0.9.
                            return compareVersionNames(from, v).value_or(0) < 0 && notNewerThan(v, appVersion);
                        },
                        table),
                    true};
        }
    }
    // No usable marker and a signed-out start: nothing is shown, but the marker is written so that
    // later versions have something to compare with.
    if (!startedSignedIn) return {{}, true};
    // Signed in without a usable marker: only this version's own notes are due, not the whole
    // history. An empty comparison result is not equal to 0, so invalid names fail the test.
    return {notesWhere([&](const QString& v) { return compareVersionNames(v, appVersion) == 0; }, table), true};
}

}  // namespace kavru::whats_new
