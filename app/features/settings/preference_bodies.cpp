/*
 * Serves the preference categories from one facade: it lists the options, names the current choice
 * and hands a tapped name to the matching service. Theme, language and download choices are read
 * from their services each time, and a change there raises changed. The read-receipt switch is
 * different, as the facade holds its own copy. Options travel to QML and back as plain names,
 * which are turned into enum values here.
 */
#include "features/settings/preference_bodies.h"

#include "base/async/spawn.h"
#include "base/build_info/build_info.h"
#include "features/settings/settings_entries.h"
#include "features/settings/settings_texts.h"
#include "l10n/app_localizations.h"
#include "platform/url/url_opener.h"
#include "shared/theme/theme_controller.h"

namespace kavru::settings {

namespace {

QVariantList optionRows(const std::vector<SettingsOption>& options) {
    QVariantList rows;
    for (const SettingsOption& option : options) {
        rows << QVariantMap{{QStringLiteral("name"), option.name},
                            {QStringLiteral("label"), option.label},
                            {QStringLiteral("description"), option.description},
                            {QStringLiteral("icon"), option.icon},
                            {QStringLiteral("key"), option.key}};
    }
    return rows;
}

// Returns a reference to one of the shared texts, so nothing is copied. A category not listed here
// is titled as "about".
const TextPair& categoryTitle(const QString& category) {
    if (category == u"appearance") return texts::kAppearance;
    if (category == u"language") return texts::kLanguage;
    if (category == u"media") return texts::kMedia;
    if (category == u"privacy") return texts::kPrivacy;
    return texts::kAbout;
}

}  // namespace

// The read-receipt value and the presence of release notes are read once, here. There is no
// listener for either, so a later change in those services does not reach this facade.
PreferenceBodyFacade::PreferenceBodyFacade(QString category, PreferenceServices services, ThemeController& theme,
                                           account::AccountNavigator& navigator, QObject* parent)
    : QObject(parent),
      category_(std::move(category)),
      services_(services),
      theme_(theme),
      navigator_(navigator),
      readReceipts_(services.readReceipts.enabled()),
      hasWhatsNew_(services.releaseNotes.available()) {
    // The new value is not needed, since the getters ask the services again; the generic parameter
    // lets one lambda serve three value types.
    const auto tell = [this](const auto&) { emit changed(); };
    themes_ = services_.theme.observable().changes().listen(tell);
    languages_ = services_.language.observable().changes().listen(tell);
    media_ = services_.media.observable().changes().listen(tell);
    // The stored choice and the language in force are separate sources: with the choice left on
    // system, the theme can still report another language, and titles and labels depend on it.
    connect(&theme_, &ThemeController::languageChanged, this, &PreferenceBodyFacade::changed);
}

QString PreferenceBodyFacade::language() const {
    return theme_.language();
}

QString PreferenceBodyFacade::title() const {
    return categoryTitle(category_).pick(language());
}

QVariantList PreferenceBodyFacade::themeOptions() const {
    return optionRows(themeModeOptions(language()));
}

QString PreferenceBodyFacade::themeMode() const {
    return themeModeName(services_.theme.mode());
}

QVariantList PreferenceBodyFacade::languageOptions() const {
    // The qualifier is needed: inside the class, the plain name finds the member without
    // parameters and hides the function of the namespace.
    return optionRows(settings::languageOptions(language()));
}

QString PreferenceBodyFacade::languageChoice() const {
    return languageChoiceName(services_.language.choice());
}

QVariantList PreferenceBodyFacade::mediaOptions() const {
    return optionRows(autoDownloadOptions(language()));
}

QString PreferenceBodyFacade::autoDownload() const {
    return autoDownloadSettingName(services_.media.setting());
}

QString PreferenceBodyFacade::version() const {
    return QString::fromLatin1(build::appVersion);
}

void PreferenceBodyFacade::chooseTheme(const QString& name) {
    // A name that matches no mode is ignored, and nothing is stored. The two choosers below treat
    // unknown names alike.
    if (const auto mode = themeModeFromName(name)) spawn(services_.theme.setMode(*mode), "theme mode");
}

void PreferenceBodyFacade::chooseLanguage(const QString& name) {
    if (const auto choice = languageChoiceFromName(name)) spawn(services_.language.setChoice(*choice), "language");
}

void PreferenceBodyFacade::chooseAutoDownload(const QString& name) {
    if (const auto setting = autoDownloadFromName(name)) spawn(services_.media.setSetting(*setting), "auto-download");
}

void PreferenceBodyFacade::setReadReceipts(bool on) {
    // The copy changes and the view is told before the service is called, so the switch moves at
    // once. The call below is made even when the value is unchanged.
    if (on != readReceipts_) {
        readReceipts_ = on;
        emit changed();
    }
    spawn(services_.readReceipts.setEnabled(on), "read receipts");
}

void PreferenceBodyFacade::openLegal(const QString& page) {
    // Any page other than "privacy" and "support" opens the terms.
    const LegalPage which = page == u"privacy"   ? LegalPage::privacy
                            : page == u"support" ? LegalPage::support
                                                 : LegalPage::terms;
    services_.opener.open(legalPageUri(which, language()));
}

void PreferenceBodyFacade::showWhatsNew() {
    if (hasWhatsNew_) services_.releaseNotes.show();
}

void PreferenceBodyFacade::openLicences() {
    navigator_.push(QStringLiteral("/settings/licences"));
}

void PreferenceBodyFacade::back() {
    navigator_.pop();
}

}  // namespace kavru::settings
