// The settings categories and the option tables.

#include "features/settings/settings_entries.h"

#include <gtest/gtest.h>

namespace kavru::settings {
namespace {

// Pins the rows and option tables of the settings list as plain values, with no fixture or event
// loop. Rows are built from a language, a bots flag and a SettingsValues triple; the tests compare
// their ids and order first, then the texts, keys and routes of single rows, and finally the
// option tables and the width at which the page splits. Reducing a row list to its ids lets one
// comparison cover both membership and order.
QStringList idsOfEntries(const std::vector<SettingsEntry>& entries) {
    QStringList ids;
    for (const SettingsEntry& entry : entries) ids << entry.id;
    return ids;
}

TEST(SettingsEntriesTest, TheCategoriesInOrderWithBotsOnlyWithAnApproval) {
    // The order is part of the contract. The settings page test reads index 5 as appearance, which
    // holds for this list without bots.
    const QStringList without{"profile",  "devices", "privacy",     "blocked", "password", "appearance",
                              "language", "media",   "voice-video", "storage", "about"};
    EXPECT_EQ(idsOfEntries(settingsEntries(u"en", false, {})), without);
    QStringList with = without;
    // Password sits at index 4, so bots goes in at 5, appearance moves to 6 and the list grows
    // from 11 to 12.
    with.insert(with.indexOf(QStringLiteral("password")) + 1, QStringLiteral("bots"));
    EXPECT_EQ(idsOfEntries(settingsEntries(u"en", true, {})), with);
}

TEST(SettingsEntriesTest, RowsCarryLabelGroupRouteKeyAndValueInBothLanguages) {
    struct Case {
        const char* language;
        const char* id;
        const char* label;
        const char* group;
        const char* value;
        const char* key;
    };
    // These three values surface only in the appearance, language and media rows; the other rows
    // below expect an empty value text.
    const SettingsValues values{ThemeMode::dark, LanguageChoice::system, AutoDownloadSetting::wifiOnly};
    const Case cases[] = {
        {"en", "profile", "Profile", "Account", "", ""},
        {"tr", "blocked", "Engellenen kullanıcılar", "Hesap", "", "settings_blocked_users_row"},
        {"en", "bots", "Your bots", "Account", "", "settings_your_bots_row"},
        {"tr", "bots", "Botların", "Hesap", "", "settings_your_bots_row"},
        {"en", "appearance", "Appearance", "App", "Dark", "settings_theme_row"},
        {"tr", "appearance", "Görünüm", "Uygulama", "Koyu", "settings_theme_row"},
        {"en", "language", "Language", "App", "System", "settings_language_row"},
        {"tr", "language", "Dil", "Uygulama", "Sistem", "settings_language_row"},
        {"en", "media", "Media", "App", "Wi-Fi only", "settings_media_row"},
        {"tr", "voice-video", "Ses ve Görüntü", "Uygulama", "", "settings_voice_video_row"},
        {"en", "storage", "Storage", "App", "", "settings_storage_row"},
        {"en", "about", "About", "", "", "settings_about_row"},
        {"tr", "about", "Hakkında", "", "", "settings_about_row"},
    };
    for (const Case& c : cases) {
        // The bots flag is on for each case, since the two bots rows could not be found otherwise.
        const auto entries = settingsEntries(QString::fromLatin1(c.language), true, values);
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&c](const SettingsEntry& e) { return e.id == QLatin1String(c.id); });
        // Stops the test here, because the checks below dereference the iterator.
        ASSERT_NE(it, entries.end()) << c.id;
        // Labels, groups and values are read as UTF-8 because Turkish letters such as ı do not
        // exist in Latin-1; the ids and keys are plain ASCII.
        EXPECT_EQ(it->label, QString::fromUtf8(c.label)) << c.id;
        EXPECT_EQ(it->group, QString::fromUtf8(c.group)) << c.id;
        EXPECT_EQ(it->value, QString::fromUtf8(c.value)) << c.id;
        EXPECT_EQ(it->key, QString::fromLatin1(c.key)) << c.id;
        // The route is derived from the id, so "voice-video" must give /settings/voice-video.
        // Renaming an id therefore moves its page too.
        EXPECT_EQ(it->route, QStringLiteral("/settings/") + QLatin1String(c.id)) << c.id;
    }
}

TEST(SettingsEntriesTest, ValueTextsFollowEveryChoice) {
    struct Case {
        SettingsValues values;
        const char* theme;
        const char* language;
        const char* media;
    };
    // With dark, system and Wi-Fi only from the test above, these two rows complete the three
    // choices of each setting.
    const Case cases[] = {
        {{ThemeMode::system, LanguageChoice::en, AutoDownloadSetting::never}, "System", "English", "Never"},
        {{ThemeMode::light, LanguageChoice::tr, AutoDownloadSetting::always}, "Light", "Türkçe", "Always"},
    };
    for (const Case& c : cases) {
        const auto entries = settingsEntries(u"en", false, c.values);
        const auto valueOf = [&entries](const char* id) {
            for (const SettingsEntry& e : entries)
                if (e.id == QLatin1String(id)) return e.value;
            // A missing row yields an empty string, which fails against the non-empty texts
            // expected below.
            return QString();
        };
        EXPECT_EQ(valueOf("appearance"), QString::fromUtf8(c.theme));
        EXPECT_EQ(valueOf("language"), QString::fromUtf8(c.language));
        EXPECT_EQ(valueOf("media"), QString::fromUtf8(c.media));
    }
    // The language page itself names the system choice in full.
    EXPECT_EQ(languageChoiceLabel(LanguageChoice::system, u"tr"), QStringLiteral("Sistem varsayılanı"));
    // A language is named in its own form whatever the view's language, so an English view still
    // shows Türkçe.
    EXPECT_EQ(languageChoiceLabel(LanguageChoice::tr, u"en"), QStringLiteral("Türkçe"));
}

TEST(SettingsEntriesTest, OptionTablesInOrderWithTheirKeys) {
    const auto keysOf = [](const std::vector<SettingsOption>& options) {
        QStringList keys;
        for (const SettingsOption& o : options) keys << o.key;
        return keys;
    };
    EXPECT_EQ(keysOf(themeModeOptions(u"en")),
              (QStringList{"theme_mode_system", "theme_mode_light", "theme_mode_dark"}));
    EXPECT_EQ(keysOf(autoDownloadOptions(u"en")),
              (QStringList{"auto_download_never", "auto_download_wifi_only", "auto_download_always"}));
    EXPECT_EQ(keysOf(languageOptions(u"tr")), (QStringList{"language_system", "language_en", "language_tr"}));
    // Index 1 is the Wi-Fi only option by the order checked just above, so reordering the table
    // breaks this line as well.
    EXPECT_EQ(autoDownloadOptions(u"tr")[1].description,
              QStringLiteral("Wi-Fi'da indir, mobil veride indirmek için tıkla"));
    EXPECT_EQ(themeModeOptions(u"tr")[0].description, QStringLiteral("Cihazının açık veya koyu tema ayarına uy"));
}

TEST(SettingsEntriesTest, TheWorkspaceFromSevenHundredTwentyPixels) {
    // The limit is inclusive and widths may be fractional: 720 splits, while 719.9 must not be
    // rounded up to it.
    EXPECT_TRUE(settingsSplitAt(720));
    EXPECT_TRUE(settingsSplitAt(960));
    EXPECT_FALSE(settingsSplitAt(719.9));
    EXPECT_FALSE(settingsSplitAt(0));
}

}  // namespace
}  // namespace kavru::settings
