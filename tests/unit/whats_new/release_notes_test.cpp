/*
 * Checks which release notes are due after an update and whether the seen marker should be
 * written. A small fixed table feeds the selection rules, which compare the stored version, the
 * program's version and the platforms of each note. One further test runs against the notes built
 * into the program, so it has to be updated together with them.
 */
#include "features/whats_new/release_notes.h"

#include <gtest/gtest.h>

#include <optional>

namespace kavru::whats_new {
namespace {

// The title serves both languages, so a test can recognise a note by its English title alone.
ReleaseNote releaseNoteFor(const char* title, QStringList platforms) {
    return ReleaseNote{{title, title}, {"body", "gövde"}, std::move(platforms)};
}

// 1.0.8 has notes for another platform only; "junk" is no version name.
const ReleaseNotesTable& dueTestTable() {
    // Static, because a reference to it is returned. The versions are written out of order on
    // purpose of the checks: the results must come newest first, and 1.0.10 must count as newer
    // than 1.0.9 although it sorts before it as text. The expectations take "macos" as the running
    // platform.
    static const ReleaseNotesTable table{
        {QStringLiteral("1.0.7"), {releaseNoteFor("seven", {QStringLiteral("macos")})}},
        {QStringLiteral("junk"), {releaseNoteFor("junk", {QStringLiteral("macos")})}},
        {QStringLiteral("1.0.9"),
         {releaseNoteFor("nine-a", {QStringLiteral("macos")}), releaseNoteFor("nine-b", {QStringLiteral("windows")}),
          releaseNoteFor("nine-c", {QStringLiteral("web"), QStringLiteral("macos")})}},
        {QStringLiteral("1.0.8"), {releaseNoteFor("eight", {QStringLiteral("windows")})}},
        {QStringLiteral("1.0.10"), {releaseNoteFor("ten", {QStringLiteral("macos")})}},
    };
    return table;
}

QStringList dueVersions(const WhatsNewDue& due) {
    QStringList versions;
    for (const ReleaseNotesEntry& entry : due.entries) versions.append(entry.version);
    return versions;
}

TEST(WhatsNewDueTest, PicksTheVersionsAfterTheSeenOneUpToTheProgram) {
    struct Case {
        const char* name;
        std::optional<QString> seen;
        bool startedSignedIn;
        QString appVersion;
        QStringList versions;
        bool writeMarker;
    };
    const QString app = QStringLiteral("1.0.9");
    // From 1.0.6 up to 1.0.9 the due versions are 1.0.9 and 1.0.7; 1.0.8 drops out for its
    // platform and 1.0.10 lies beyond the program. With no readable seen version, startedSignedIn
    // decides: a restored session gets the running version's notes, a signed-out start gets none.
    // The marker is written even when nothing is shown, except when the seen version is already as
    // new or the program's version can't be read.
    const std::vector<Case> cases{
        {"fresh install, signed out", std::nullopt, false, app, {}, true},
        {"nothing stored, restored session", std::nullopt, true, app, {QStringLiteral("1.0.9")}, true},
        {"seen the running version", QStringLiteral("1.0.9"), true, app, {}, false},
        {"seen a newer version", QStringLiteral("1.0.10"), true, app, {}, false},
        {"seen an older one",
         QStringLiteral("1.0.6"),
         false,
         app,
         {QStringLiteral("1.0.9"), QStringLiteral("1.0.7")},
         true},
        {"seen the one before", QStringLiteral("1.0.8"), true, app, {QStringLiteral("1.0.9")}, true},
        {"not a version, restored", QStringLiteral("abc"), true, app, {QStringLiteral("1.0.9")}, true},
        {"not a version, signed out", QStringLiteral("abc"), false, app, {}, true},
        {"newer versions without notes here", QStringLiteral("1.0.7"), true, QStringLiteral("1.0.8"), {}, true},
        {"program version unreadable", QStringLiteral("1.0.1"), true, QStringLiteral("dev"), {}, false},
    };
    for (const Case& c : cases) {
        const WhatsNewDue due = whatsNewDue(c.seen, c.startedSignedIn, c.appVersion, dueTestTable());
        EXPECT_EQ(dueVersions(due), c.versions) << c.name;
        EXPECT_EQ(due.writeMarker, c.writeMarker) << c.name;
    }
}

TEST(WhatsNewDueTest, KeepsOnlyThisPlatformsNotesInOrder) {
    // The predicate selects by version alone, so "nine-b" can be missing only because notesWhere
    // filters by platform itself.
    const std::vector<ReleaseNotesEntry> entries =
        notesWhere([](const QString& v) { return v == QStringLiteral("1.0.9"); }, dueTestTable());
    ASSERT_EQ(entries.size(), 1U);
    ASSERT_EQ(entries[0].notes.size(), 2U);
    EXPECT_STREQ(entries[0].notes[0].title.en, "nine-a");
    EXPECT_STREQ(entries[0].notes[1].title.en, "nine-c");
}

TEST(WhatsNewDueTest, ThisBuildShowsItsSixNotesToAnUpdatedUser) {
    const std::optional<ReleaseNotesEntry> latest = latestReleaseNotes();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->version, QStringLiteral("1.0.9"));
    std::vector<const char*> titles;
    for (const ReleaseNote& note : latest->notes) titles.push_back(note.title.en);
    // Held as std::string so that the comparison below goes by content; two const char pointers
    // would be compared by address.
    const std::vector<std::string> expected{"Deafen",          "Back in the voice channel by itself",
                                            "Output volume",   "Push to talk",
                                            "Test microphone", "Mute and Deafen shortcuts"};
    ASSERT_EQ(titles.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(titles[i], expected[i]);

    // Leaves out the program version and the table, so the defaults of the running build apply.
    // The start is signed out, yet the notes are due because 1.0.8 is a readable older version.
    const WhatsNewDue due = whatsNewDue(QStringLiteral("1.0.8"), false);
    ASSERT_EQ(due.entries.size(), 1U);
    EXPECT_EQ(due.entries[0].notes.size(), 6U);
}

}  // namespace
}  // namespace kavru::whats_new
