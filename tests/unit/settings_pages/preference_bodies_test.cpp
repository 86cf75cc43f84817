// The small settings categories: each tap stores its choice, the privacy
// switch flips at once, the about rows open the legal pages.

#include "shared/theme/theme_controller.h"
#include "tests/fakes/settings/settings_screens.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::settings::test {
namespace {

// Drives the appearance, media, language, privacy and about bodies through one facade type and
// compares what they show with what the fake store holds. A test fetches a body by category and
// calls a setter on it; drain() then lets the queued work finish before the stored item is read.
// The theme and the screens run on the fixture's clock, and theme has to be declared before
// screens because screens is constructed from it.
class PreferenceBodiesTest : public kavru::test::LoopTest {
protected:
    ThemeController theme{clock};
    SettingsScreens screens{theme, clock};

    PreferenceBodyFacade& bodyOf(const char* category) {
        // The cast is unchecked, so the category must name a body that really is a
        // PreferenceBodyFacade.
        return *static_cast<PreferenceBodyFacade*>(screens.body(QString::fromLatin1(category)));
    }
};

TEST_F(PreferenceBodiesTest, TapsStoreTheTappedChoice) {
    struct Case {
        const char* category;
        const char* name;
        const char* item;
        const char* stored;  // nullptr: the item is gone
    };
    const Case cases[] = {
        {"appearance", "dark", "theme_mode", "dark"},
        {"appearance", "light", "theme_mode", "light"},
        {"media", "wifi_only", "media_auto_download", "wifi_only"},
        {"media", "never", "media_auto_download", "never"},
        {"language", "tr", "language_choice", "tr"},
        {"language", "system", "language_choice", nullptr},
    };
    // The rows share one fixture, so their order counts: "tr" stores language_choice first, and
    // only then does the missing item after "system" prove a removal.
    for (const Case& c : cases) {
        PreferenceBodyFacade& body = bodyOf(c.category);
        if (QLatin1String(c.category) == "appearance") body.chooseTheme(QString::fromLatin1(c.name));
        if (QLatin1String(c.category) == "media") body.chooseAutoDownload(QString::fromLatin1(c.name));
        if (QLatin1String(c.category) == "language") body.chooseLanguage(QString::fromLatin1(c.name));
        drain();
        if (c.stored)
            EXPECT_EQ(screens.item(QString::fromLatin1(c.item)), QString::fromLatin1(c.stored)) << c.name;
        else
            EXPECT_FALSE(screens.hasItem(QString::fromLatin1(c.item))) << c.name;
        // The body must agree with the store. After "system" it still reports "system", although
        // there is no item left to read it from.
        const QString shown = QLatin1String(c.category) == "appearance" ? body.themeMode()
                              : QLatin1String(c.category) == "media"    ? body.autoDownload()
                                                                        : body.languageChoice();
        EXPECT_EQ(shown, QString::fromLatin1(c.name));
    }
}

TEST_F(PreferenceBodiesTest, ChoosingTheCurrentThemeAgainWritesNothing) {
    PreferenceBodyFacade& body = bodyOf("appearance");
    body.chooseTheme(QStringLiteral("dark"));
    drain();
    // Counted after the first choice has drained, so the comparison below covers the second tap
    // alone.
    const int writes = screens.writes();
    body.chooseTheme(QStringLiteral("dark"));
    drain();
    EXPECT_EQ(screens.writes(), writes);
}

TEST_F(PreferenceBodiesTest, ReadReceiptsFlipAtOnceAndANewBodyReadsTheService) {
    PreferenceBodyFacade& body = bodyOf("privacy");
    EXPECT_TRUE(body.readReceipts());
    body.setReadReceipts(false);
    EXPECT_FALSE(body.readReceipts());  // before the store answers
    drain();
    EXPECT_EQ(screens.item(QStringLiteral("read_receipts_enabled")), QStringLiteral("false"));
    // Fetched again after the drain, so the off state has to come from more than the reference
    // used above.
    EXPECT_FALSE(bodyOf("privacy").readReceipts());
}

TEST_F(PreferenceBodiesTest, AboutOpensTheLegalPagesInTheViewsLanguage) {
    struct Case {
        const char* language;
        const char* page;
        const char* path;
    };
    const Case cases[] = {
        {"en", "privacy", "/privacy"},
        {"en", "terms", "/terms"},
        {"tr", "support", "/tr/support"},
        {"tr", "privacy", "/tr/privacy"},
    };
    for (const Case& c : cases) {
        theme.setLanguage(QString::fromLatin1(c.language));
        bodyOf("about").openLegal(QString::fromLatin1(c.page));
        // Fatal on purpose, because back() on an empty container is undefined.
        ASSERT_FALSE(screens.opener.opened.empty());
        // Only the end of the address is compared. English pages have no prefix and Turkish ones
        // add /tr, so "support" gives /tr/support.
        EXPECT_TRUE(screens.opener.opened.back().endsWith(QString::fromLatin1(c.path))) << c.page;
    }
    EXPECT_EQ(bodyOf("about").version(), QStringLiteral("1.0.9"));
}

TEST_F(PreferenceBodiesTest, WhatsNewOnlyWithReleaseNotes) {
    PreferenceBodyFacade& without = bodyOf("about");
    EXPECT_FALSE(without.hasWhatsNew());
    // Called although hasWhatsNew() is false: the method itself must refuse, not just the row that
    // offers it.
    without.showWhatsNew();
    EXPECT_EQ(screens.whatsNewShown(), 0);
    screens.setReleaseNotes(true);
    // Fetched after the notes are switched on; whether the earlier body notices the change is not
    // tested.
    PreferenceBodyFacade& with = bodyOf("about");
    EXPECT_TRUE(with.hasWhatsNew());
    with.showWhatsNew();
    EXPECT_EQ(screens.whatsNewShown(), 1);
}

}  // namespace
}  // namespace kavru::settings::test
