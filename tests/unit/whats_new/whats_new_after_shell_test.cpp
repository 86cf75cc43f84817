/*
 * Checks when the sheet with the new notes opens over the shell, what closing it stores, and how
 * shell pages and the newest notes asked for reach their holder. The fixture signs a user in over
 * an empty store, and a test then reports through setShown whether the shell is visible and drains
 * the loop. Fakes of the call and room watch decide whether the sheet must wait. The content of
 * the sheet is checked apart from this, without the fixture.
 */
#include "features/whats_new/whats_new_after_shell.h"

#include "platform/keychain/memory_keychain_store.h"
#include "tests/fakes/shell/fake_auth_session.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace kavru::whats_new {
namespace {

class FakeCallOrRoom final : public CallOrRoomWatch {
public:
    bool inCallOrRoom() const override { return busy; }
    // The new value is dropped on the way, so the callback learns only that something changed and
    // has to ask inCallOrRoom again. The returned subscriptions belong to the caller.
    std::vector<Subscription> watch(std::function<void()> changed) override {
        std::vector<Subscription> subscriptions;
        subscriptions.push_back(changes.listen([changed](const bool&) { changed(); }));
        return subscriptions;
    }
    // Sets the value before announcing it, so a listener that asks back reads the new one. Writing
    // busy directly changes it silently, which the tests use for a starting state.
    void setBusy(bool next) {
        busy = next;
        changes.add(next);
    }
    bool busy = false;
    Stream<bool> changes;
};

class WhatsNewAfterShellTest : public test::LoopTest {
protected:
    // The order of these members matters: seen is built from store and whatsNew from seen, and
    // they are destroyed in reverse.
    MemoryKeychainStore store;
    WhatsNewSeenService seen{store};
    shell::test::FakeAuthSession session;
    WhatsNew whatsNew{seen};
    FakeCallOrRoom calls;

    void SetUp() override {
        // The watch has to begin before the sign-in, so that the sign-in happens under it. Nothing
        // is stored as seen at this point, and the tests below expect notes to be due.
        whatsNew.watchStart(session);
        session.signIn(QStringLiteral("u1"));
        drain();
    }
    std::unique_ptr<WhatsNewAfterShell> makeAfterShell() {
        return std::make_unique<WhatsNewAfterShell>(
            whatsNew, calls, []() -> const AppLocalizations& { return lookupAppLocalizations(u"en"); });
    }
};

TEST_F(WhatsNewAfterShellTest, ShowsOnlyWhenOnScreenCurrentAndNotInACall) {
    struct Case {
        const char* name;
        bool onScreen;
        bool routeCurrent;
        bool inCall;
        bool shows;
    };
    const std::vector<Case> cases{
        {"shown and current", true, true, false, true},
        {"another route over it", true, false, false, false},
        {"not on screen", false, true, false, false},
        {"in a call or room", true, true, true, false},
    };
    for (const Case& c : cases) {
        // Set before the holder exists and without an announcement, so the holder has to read the
        // state itself.
        calls.busy = c.inCall;
        const std::unique_ptr<WhatsNewAfterShell> after = makeAfterShell();
        QSignalSpy shown(after.get(), &WhatsNewAfterShell::showSheet);
        after->setShown(c.onScreen, c.routeCurrent);
        drain();
        EXPECT_EQ(!shown.isEmpty(), c.shows) << c.name;
        EXPECT_EQ(after->sheetUp(), c.shows) << c.name;
    }
}

TEST_F(WhatsNewAfterShellTest, TheSheetWaitsForTheCallToEndAndItsCloseMarksTheNotesSeen) {
    // Both conditions of visibility are met below, so the call alone holds the sheet back until
    // setBusy announces its end.
    calls.busy = true;
    const std::unique_ptr<WhatsNewAfterShell> after = makeAfterShell();
    QSignalSpy shown(after.get(), &WhatsNewAfterShell::showSheet);
    after->setShown(true, true);
    drain();
    EXPECT_TRUE(shown.isEmpty());
    calls.setBusy(false);
    drain();
    ASSERT_FALSE(shown.isEmpty());
    const QVariantMap content = shown.first().first().toMap();
    EXPECT_EQ(content.value(QStringLiteral("heading")).toString(), QStringLiteral("What's new in 1.0.9"));
    // Closing is what marks the notes as seen; the drain lets the write finish before the store is
    // read.
    after->sheetClosed();
    drain();
    EXPECT_EQ(store.get(QStringLiteral("whats_new_seen")), QStringLiteral("1.0.9"));
}

TEST_F(WhatsNewAfterShellTest, AShellThatGoesAwayUnderTheSheetGivesTheNotesBack) {
    {
        // The inner scope destroys the holder while its sheet is up and without sheetClosed. The
        // notes must then be due again for the second holder, and the store must still have no
        // marker.
        const std::unique_ptr<WhatsNewAfterShell> first = makeAfterShell();
        first->setShown(true, true);
        drain();
        ASSERT_TRUE(first->sheetUp());
    }
    const std::unique_ptr<WhatsNewAfterShell> second = makeAfterShell();
    second->setShown(true, true);
    drain();
    EXPECT_TRUE(second->sheetUp());
    EXPECT_FALSE(store.get(QStringLiteral("whats_new_seen")));
}

// A watch of the call and voice room as a shell page was made with it.
class PageCallOrRoom final : public CallOrRoomWatch {
public:
    explicit PageCallOrRoom(bool busy) : busy_(busy) {}
    bool inCallOrRoom() const override { return busy_; }
    // Hands out no subscriptions, as the value is fixed when the object is made and no change can
    // follow.
    std::vector<Subscription> watch(std::function<void()>) override { return {}; }

private:
    bool busy_;
};

TEST_F(WhatsNewAfterShellTest, EachShellPageGetsItsHolderOverTheCallOfItsTime) {
    LatestNotesSheet latest;
    bool busyNow = false;
    WhatsNewShellPages pages(
        whatsNew, latest, []() -> const AppLocalizations& { return lookupAppLocalizations(u"en"); },
        [&busyNow] { return std::make_unique<PageCallOrRoom>(busyNow); });
    struct Case {
        const char* name;
        bool inCall;
        bool shows;
    };
    const std::vector<Case> cases{{"made in a call", true, false}, {"made outside one", false, true}};
    for (const Case& c : cases) {
        // Must be set before make, which is where the watch is created.
        busyNow = c.inCall;
        const std::unique_ptr<shell::RouteScreen> page = pages.make();
        // The holder is reached through its page, so page stays in scope for as long as holder is
        // used.
        auto* holder = qobject_cast<WhatsNewAfterShell*>(page->facade());
        ASSERT_NE(holder, nullptr) << c.name;
        QSignalSpy shown(holder, &WhatsNewAfterShell::showSheet);
        holder->setShown(true, true);
        drain();
        EXPECT_EQ(!shown.isEmpty(), c.shows) << c.name;
    }
}

TEST_F(WhatsNewAfterShellTest, TheNewestNotesAskedForReachTheLivingPageOnly) {
    LatestNotesSheet latest;
    WhatsNewShellPages pages(
        whatsNew, latest, []() -> const AppLocalizations& { return lookupAppLocalizations(u"en"); },
        [] { return std::make_unique<PageCallOrRoom>(false); });
    // A page is made and dropped first, so that the request below must cope with a page that no
    // longer exists and still reach the living one.
    std::unique_ptr<shell::RouteScreen> gone = pages.make();
    gone.reset();
    const std::unique_ptr<shell::RouteScreen> page = pages.make();
    auto* holder = qobject_cast<WhatsNewAfterShell*>(page->facade());
    ASSERT_NE(holder, nullptr);
    QSignalSpy latestShown(holder, &WhatsNewAfterShell::showLatest);
    latest.ask(lookupAppLocalizations(u"en"));
    // There is no drain after the ask, so the signal has to be emitted before ask returns.
    ASSERT_FALSE(latestShown.isEmpty());
    EXPECT_EQ(latestShown.first().first().toMap().value(QStringLiteral("heading")).toString(),
              QStringLiteral("What's new in 1.0.9"));
    // Seen or not, the newest notes mark nothing.
    EXPECT_FALSE(holder->sheetUp());
}

TEST(WhatsNewSheetContentTest, HeadingAndSubheadingsFollowTheEntryCount) {
    struct Case {
        const char* name;
        const char* language;
        std::vector<ReleaseNotesEntry> entries;
        QString heading;
        QString firstSubheading;
    };
    // Takes the build's own notes, so the 1.0.9 in the expectations moves with them. The second
    // entry is a copy with another version, since only the number of entries and their versions
    // matter here.
    const ReleaseNotesEntry nine = *latestReleaseNotes();
    ReleaseNotesEntry eight = nine;
    eight.version = QStringLiteral("1.0.8");
    // A single entry puts its version in the heading and leaves the subheading empty. With two,
    // the heading is general and the version moves to the subheading of its section.
    const std::vector<Case> cases{
        {"one entry", "en", {nine}, QStringLiteral("What's new in 1.0.9"), QString()},
        {"one entry, Turkish", "tr", {nine}, QStringLiteral("1.0.9 sürümündeki yenilikler"), QString()},
        {"two entries", "en", {nine, eight}, QStringLiteral("What's new"), QStringLiteral("Version 1.0.9")},
        {"two entries, Turkish", "tr", {nine, eight}, QStringLiteral("Yenilikler"), QStringLiteral("Sürüm 1.0.9")},
    };
    for (const Case& c : cases) {
        const QVariantMap content =
            whatsNewSheetContent(c.entries, lookupAppLocalizations(QString::fromLatin1(c.language)));
        EXPECT_EQ(content.value(QStringLiteral("heading")).toString(), c.heading) << c.name;
        // The first section belongs to the first entry given, so in the cases with two entries it
        // must carry 1.0.9 and not 1.0.8.
        const QVariantMap first = content.value(QStringLiteral("sections")).toList().first().toMap();
        EXPECT_EQ(first.value(QStringLiteral("subheading")).toString(), c.firstSubheading) << c.name;
    }
}

}  // namespace
}  // namespace kavru::whats_new
