/*
 * Builds the rows of the settings list and the options of each choice, and converts between enum
 * values, their stable names and their labels. Names and keys stay the same in every language,
 * while labels are picked for the language passed in, so code should compare names and never
 * labels. The functions hold no state: after a change of language or value the caller asks for the
 * rows again.
 */
#include "features/settings/settings_entries.h"

#include "features/settings/settings_texts.h"

namespace kavru::settings {

// Rows come in display order, account group first. There are 11 without the maker approval and 12
// with it, when "bots" takes sixth place, after "password".
std::vector<SettingsEntry> settingsEntries(QStringView language, bool makerApproval, const SettingsValues& values) {
    const QString account = texts::kGroupAccount.pick(language);
    const QString app = texts::kGroupApp.pick(language);
    // The id also makes the route, so "voice-video" leads to "/settings/voice-video", and renaming
    // an id moves its page. Ids, icons and keys are read as Latin-1 and must stay within it.
    const auto entry = [language](const char* id, const TextPair& label, const char* icon, const QString& group,
                                  QString value, const char* key) {
        return SettingsEntry{QString::fromLatin1(id),
                             label.pick(language),
                             QString::fromLatin1(icon),
                             QStringLiteral("/settings/") + QString::fromLatin1(id),
                             group,
                             std::move(value),
                             QString::fromLatin1(key)};
    };
    std::vector<SettingsEntry> entries;
    entries.push_back(entry("profile", texts::kProfile, "person_outline", account, {}, ""));
    entries.push_back(entry("devices", texts::kDevices, "devices", account, {}, ""));
    entries.push_back(entry("privacy", texts::kPrivacy, "privacy_tip", account, {}, ""));
    entries.push_back(entry("blocked", texts::kBlocked, "block", account, {}, "settings_blocked_users_row"));
    entries.push_back(entry("password", texts::kPassword, "lock_outline", account, {}, "settings_password_row"));
    if (makerApproval)
        entries.push_back(entry("bots", texts::kBots, "smart_toy", account, {}, "settings_your_bots_row"));
    entries.push_back(entry("appearance", texts::kAppearance, "brightness_6", app,
                            themeModeLabel(values.theme, language), "settings_theme_row"));
    // Uses the value label rather than the option label, because the system choice has a text of
    // its own for this row.
    entries.push_back(entry("language", texts::kLanguage, "language", app,
                            languageValueLabel(values.language, language), "settings_language_row"));
    entries.push_back(entry("media", texts::kMedia, "perm_media", app, autoDownloadLabel(values.media, language),
                            "settings_media_row"));
    entries.push_back(entry("voice-video", texts::kVoiceVideo, "videocam", app, {}, "settings_voice_video_row"));
    entries.push_back(entry("storage", texts::kStorage, "sd_storage", app, {}, "settings_storage_row"));
    // The empty group leaves this row outside both the account and the app group.
    entries.push_back(entry("about", texts::kAbout, "info_outline", {}, {}, "settings_about_row"));
    return entries;
}

// A view that sends a row's name back has it looked up by themeModeFromName, so the names here
// must equal what themeModeName returns for each mode.
std::vector<SettingsOption> themeModeOptions(QStringView language) {
    return {
        {QStringLiteral("system"), texts::kThemeSystem.pick(language), texts::kThemeSystemNote.pick(language),
         QStringLiteral("brightness_auto"), QStringLiteral("theme_mode_system")},
        {QStringLiteral("light"), texts::kThemeLight.pick(language), texts::kThemeLightNote.pick(language),
         QStringLiteral("light_mode"), QStringLiteral("theme_mode_light")},
        {QStringLiteral("dark"), texts::kThemeDark.pick(language), texts::kThemeDarkNote.pick(language),
         QStringLiteral("dark_mode"), QStringLiteral("theme_mode_dark")},
    };
}

// The same bond as for the themes: each name must match autoDownloadSettingName, or the lookup in
// autoDownloadFromName finds nothing for it.
std::vector<SettingsOption> autoDownloadOptions(QStringView language) {
    return {
        {QStringLiteral("never"), texts::kNever.pick(language), texts::kNeverNote.pick(language),
         QStringLiteral("file_download_off"), QStringLiteral("auto_download_never")},
        {QStringLiteral("wifi_only"), texts::kWifiOnly.pick(language), texts::kWifiOnlyNote.pick(language),
         QStringLiteral("wifi"), QStringLiteral("auto_download_wifi_only")},
        {QStringLiteral("always"), texts::kAlways.pick(language), texts::kAlwaysNote.pick(language),
         QStringLiteral("download"), QStringLiteral("auto_download_always")},
    };
}

// Names come from languageChoiceName, so they cannot drift from the lookup. Description and icon
// stay empty, and the key is built from the name: "tr" gives "language_tr".
std::vector<SettingsOption> languageOptions(QStringView language) {
    std::vector<SettingsOption> options;
    for (LanguageChoice choice : {LanguageChoice::system, LanguageChoice::en, LanguageChoice::tr}) {
        const QString name = languageChoiceName(choice);
        options.push_back({name, languageChoiceLabel(choice, language), {}, {}, QStringLiteral("language_") + name});
    }
    return options;
}

// The switch has no default, so a compiler can warn when a new mode is not handled. The system
// case leaves it for the last return, which also covers a value outside the enum. The other
// switches here are built alike.
QString themeModeLabel(ThemeMode mode, QStringView language) {
    switch (mode) {
    case ThemeMode::light:
        return texts::kThemeLight.pick(language);
    case ThemeMode::dark:
        return texts::kThemeDark.pick(language);
    case ThemeMode::system:
        break;
    }
    return texts::kThemeSystem.pick(language);
}

QString autoDownloadLabel(AutoDownloadSetting setting, QStringView language) {
    switch (setting) {
    case AutoDownloadSetting::never:
        return texts::kNever.pick(language);
    case AutoDownloadSetting::wifiOnly:
        return texts::kWifiOnly.pick(language);
    case AutoDownloadSetting::always:
        break;
    }
    return texts::kAlways.pick(language);
}

QString languageChoiceLabel(LanguageChoice choice, QStringView language) {
    switch (choice) {
    case LanguageChoice::en:
        return texts::kEnglish.pick(language);
    case LanguageChoice::tr:
        return texts::kTurkish.pick(language);
    case LanguageChoice::system:
        break;
    }
    return texts::kLanguageSystem.pick(language);
}

// Differs from languageChoiceLabel for the system choice alone; en and tr read the same in the row
// and in the options.
QString languageValueLabel(LanguageChoice choice, QStringView language) {
    if (choice == LanguageChoice::system) return texts::kLanguageSystemValue.pick(language);
    return languageChoiceLabel(choice, language);
}

QString languageChoiceName(LanguageChoice choice) {
    switch (choice) {
    case LanguageChoice::en:
        return QStringLiteral("en");
    case LanguageChoice::tr:
        return QStringLiteral("tr");
    case LanguageChoice::system:
        break;
    }
    return QStringLiteral("system");
}

// Searches by the forward mapping instead of keeping a second table, so the two directions agree.
// The comparison is exact: "tr" finds the Turkish choice, while "TR" or an empty name finds
// nothing. A new choice must be added to this list and to the one in languageOptions.
std::optional<LanguageChoice> languageChoiceFromName(QStringView name) {
    for (LanguageChoice choice : {LanguageChoice::system, LanguageChoice::en, LanguageChoice::tr}) {
        if (languageChoiceName(choice) == name) return choice;
    }
    return std::nullopt;
}

// A mode missing from this list could be shown but not chosen by name.
std::optional<ThemeMode> themeModeFromName(QStringView name) {
    for (ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark}) {
        if (themeModeName(mode) == name) return mode;
    }
    return std::nullopt;
}

std::optional<AutoDownloadSetting> autoDownloadFromName(QStringView name) {
    for (AutoDownloadSetting setting :
         {AutoDownloadSetting::never, AutoDownloadSetting::wifiOnly, AutoDownloadSetting::always}) {
        if (autoDownloadSettingName(setting) == name) return setting;
    }
    // No fallback to a default setting: the caller can tell an unknown name from a real choice and
    // leave the stored one alone.
    return std::nullopt;
}

}  // namespace kavru::settings
