#pragma once

// The settings categories and the choices of the small settings pages: the
// table the settings page lists, the option tables of the appearance,
// media and language pages, and the labels of the current choices.

#include "core/settings/language_prefs.h"
#include "core/settings/other_prefs.h"

#include <QString>
#include <QStringView>

#include <vector>

namespace kavru::settings {

// The settings page shows the two-pane workspace from this width on (the
// page's own width, not the window's); below it the list.
inline constexpr double kSettingsSplitWidth = 720;
inline bool settingsSplitAt(double pageWidth) {
    return pageWidth >= kSettingsSplitWidth;
}

// One category: its id (what the workspace and the asks select), label,
// icon, the route of its own page, its group caption (empty for none), the
// live text of its current choice (empty for none) and its row's key
// (empty for none).
struct SettingsEntry {
    QString id;
    QString label;
    QString icon;
    QString route;
    QString group;
    QString value;
    QString key;
    bool operator==(const SettingsEntry&) const = default;
};

// The choices the value texts show.
struct SettingsValues {
    ThemeMode theme = ThemeMode::system;
    LanguageChoice language = LanguageChoice::system;
    AutoDownloadSetting media = AutoDownloadSetting::always;
};

// The categories in order, worded in `language`; "bots" only with a maker
// approval.
std::vector<SettingsEntry> settingsEntries(QStringView language, bool makerApproval, const SettingsValues& values);

// One row of an option page: the stored value's name, label, description,
// icon and key.
struct SettingsOption {
    QString name;
    QString label;
    QString description;
    QString icon;
    QString key;
};

std::vector<SettingsOption> themeModeOptions(QStringView language);
std::vector<SettingsOption> autoDownloadOptions(QStringView language);
// The system choice, then English and Turkish (no icon, no description).
std::vector<SettingsOption> languageOptions(QStringView language);

QString themeModeLabel(ThemeMode mode, QStringView language);
QString autoDownloadLabel(AutoDownloadSetting setting, QStringView language);
// The language page's label: "System default" for the system choice.
QString languageChoiceLabel(LanguageChoice choice, QStringView language);
// The list's value beside "Language": "System" for the system choice.
QString languageValueLabel(LanguageChoice choice, QStringView language);

QString languageChoiceName(LanguageChoice choice);
std::optional<LanguageChoice> languageChoiceFromName(QStringView name);
std::optional<ThemeMode> themeModeFromName(QStringView name);
std::optional<AutoDownloadSetting> autoDownloadFromName(QStringView name);

}  // namespace kavru::settings
