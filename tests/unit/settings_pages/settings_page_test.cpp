// The settings page's facade: the bots row by the signed-in user's maker
// approval, the asked category, the sign-out, and the category asks.

#include "shared/theme/theme_controller.h"
#include "tests/fakes/settings/settings_screens.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::settings::test {
namespace {

// Runs the settings page's facade against fake screens that record navigation steps, approval
// reads and sign-out requests. Approval answers and the signing-out flag reach the page through
// drain(), while navigation and the request counters are checked straight after the call. A
// category ask either pushes its route at once or stays pending until the page takes it, and the
// page's generation shows whether the workspace was told to reopen.
class SettingsPageTest : public kavru::test::LoopTest {
protected:
    ThemeController theme{clock};
    SettingsScreens screens{theme, clock};

    static bool listsBots(const SettingsPageFacade& page) {
        for (const SettingsEntry& entry : page.entries())
            if (entry.id == u"bots") return true;
        return false;
    }
};

TEST_F(SettingsPageTest, BotsRowOnlyForTheSignedInUsersOwnApproval) {
    struct Case {
        const char* signedIn;
        const char* approvalOf;
        int limit;
        bool revoked;
        bool bots;
    };
    const Case cases[] = {
        {"u1", "u1", -1, false, false},                               // no approval
        {"u1", "u1", 3, false, true},   {"u1", "u1", 3, true, true},  // revoked still counts
        {"u1", "u1", 0, false, true},                                 // a limit of 0 too
        {"u1", "u2", 3, false, false},                                // another user's value
    };
    for (const Case& c : cases) {
        // New screens for each case, so an approval from an earlier row cannot leak into the last
        // one, which expects no bots row after three that do.
        SettingsScreens fresh{theme, clock};
        fresh.signIn(QString::fromLatin1(c.signedIn), QStringLiteral("ali"));
        SettingsPageFacade* page = fresh.makePage();
        // Until the answer arrives the row stays hidden, even for a user who turns out to be
        // approved.
        EXPECT_FALSE(listsBots(*page));
        fresh.answerMe(QString::fromLatin1(c.approvalOf), c.limit, c.revoked);
        drain();
        EXPECT_EQ(listsBots(*page), c.bots) << c.approvalOf << " " << c.limit << " " << c.revoked;
        // The bots row is the only difference: 11 categories without it, 12 with it.
        EXPECT_EQ(page->entries().size(), c.bots ? 12U : 11U);
    }
}

TEST_F(SettingsPageTest, ApprovalIsAskedOnBuildAndEachReshowAndFollowsTheStore) {
    screens.signIn(QStringLiteral("u1"), {});
    SettingsPageFacade* page = screens.makePage();
    // Building the page is enough to ask once; nothing else has been called on it yet.
    EXPECT_EQ(screens.meReads(), 1);
    screens.answerMe(QStringLiteral("u1"), 2, false);
    drain();
    EXPECT_TRUE(listsBots(*page));
    page->shownAgain();
    EXPECT_EQ(screens.meReads(), 2);
    // The second answer takes the approval back, so the row must disappear again and not stick
    // from the first answer.
    screens.answerMe(QStringLiteral("u1"), -1, false);
    drain();
    EXPECT_FALSE(listsBots(*page));
}

TEST_F(SettingsPageTest, AskOnACompactWindowPushesAtOnceAndLeavesNothingPending) {
    // The last argument marks the window as compact, where the route is pushed directly and no
    // page has to exist to take the ask.
    screens.ask(QStringLiteral("devices"), QStringLiteral("/settings/devices"), true);
    EXPECT_FALSE(screens.askPending());
    EXPECT_EQ(screens.steps(), QStringList{"push /settings/devices"});
}

TEST_F(SettingsPageTest, AskOnAWideWindowShowsSettingsAndTheWorkspaceTakesTheNewestOnce) {
    SettingsPageFacade* page = screens.makePage();
    const int generation = page->generation();
    screens.ask(QStringLiteral("devices"), QStringLiteral("/settings/devices"), false);
    screens.ask(QStringLiteral("voice-video"), QStringLiteral("/settings/voice-video"), false);
    // Both asks navigate to the settings page, but only the newest stays pending.
    EXPECT_EQ(screens.steps(), (QStringList{"go /settings", "go /settings"}));
    EXPECT_EQ(screens.asks.pending().value()->text(),
              QStringLiteral("SettingsCategoryAsk(voice-video, /settings/voice-video)"));

    // The first argument says whether the page is wide, the second whether it is on screen.
    page->takeAsked(true, false);  // not on screen: the ask waits
    EXPECT_TRUE(screens.askPending());
    page->takeAsked(true, true);
    EXPECT_FALSE(screens.askPending());
    EXPECT_EQ(screens.remembered(), QStringLiteral("voice-video"));
    // Two asks were made but one was taken, so the generation rises by one, not two.
    EXPECT_EQ(page->generation(), generation + 1);
    // Taken once: a later rebuild opens nothing again.
    page->takeAsked(true, true);
    EXPECT_EQ(page->generation(), generation + 1);
    // On a wide page the category opens inside the workspace, so taking it adds no step to the two
    // "go" entries.
    EXPECT_EQ(screens.steps().size(), 2);
}

TEST_F(SettingsPageTest, ANarrowSettingsPagePushesTheAskedCategory) {
    SettingsPageFacade* page = screens.makePage();
    screens.ask(QStringLiteral("profile"), QStringLiteral("/settings/profile"), false);
    page->takeAsked(false, true);
    EXPECT_EQ(screens.steps(), (QStringList{"go /settings", "push /settings/profile"}));
    // A narrow page pushes the route as a step and leaves the generation untouched, so the ask is
    // not opened twice.
    EXPECT_EQ(page->generation(), 0);
    EXPECT_FALSE(screens.askPending());
}

TEST_F(SettingsPageTest, SignOutIsAskedOnceAndNotWhileOneRuns) {
    SettingsPageFacade* page = screens.makePage();
    page->signOut();
    EXPECT_EQ(screens.signOutRequests(), 1);
    screens.setSigningOut(true);
    drain();
    EXPECT_TRUE(page->signingOut());
    // With the flag set this call must be dropped, which keeps the count at 1.
    page->signOut();
    EXPECT_EQ(screens.signOutRequests(), 1);
    screens.setSigningOut(false);
    drain();
    EXPECT_FALSE(page->signingOut());
}

TEST_F(SettingsPageTest, EachBodyIsNewAndValueTextsFollowTheLanguage) {
    SettingsPageFacade* page = screens.makePage();
    QObject* first = page->body(QStringLiteral("appearance"));
    QObject* second = page->body(QStringLiteral("appearance"));
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    // Storage gets no body from this facade, so callers have to expect null here.
    EXPECT_EQ(page->body(QStringLiteral("storage")), nullptr);
    theme.setLanguage(QStringLiteral("tr"));
    runTask(screens.themeMode.setMode(ThemeMode::light));
    // Read after both changes on a page built before them, so the texts must follow the current
    // language and theme.
    const auto entries = page->entries();
    // Index 5 is appearance only because no approval was answered here; with a bots row it would
    // be 6.
    EXPECT_EQ(entries[5].label, QStringLiteral("Görünüm"));
    EXPECT_EQ(entries[5].value, QStringLiteral("Açık"));
}

}  // namespace
}  // namespace kavru::settings::test
