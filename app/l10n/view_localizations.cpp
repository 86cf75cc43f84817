#include "l10n/view_localizations.h"

#include "platform/url/url_opener.h"

#include <QQmlEngine>

#include <stdexcept>

namespace kavru {

bool AppLocalizationsLoader::isSupported(const QLocale& locale) {
    return AppLocalizations::isSupported(locale);
}

const AppLocalizations& AppLocalizationsLoader::load(const QLocale& locale) {
    return lookupAppLocalizations(locale);
}

void setViewTreeLocale(QQmlEngine& engine, const QLocale& locale) {
    const QString code =
        AppLocalizationsLoader::isSupported(locale) ? localeLanguageCode(locale.name()) : QStringLiteral("en");
    if (engine.uiLanguage() != code) engine.setUiLanguage(code);
}

const AppLocalizations& AppLocalizations::of(const QObject& view) {
    const QQmlEngine* engine = qmlEngine(&view);
    if (!engine) throw std::logic_error("AppLocalizations::of: the view is not in a view tree");
    const QString language = engine->uiLanguage();
    if (!isSupported(language)) {
        throw std::logic_error("AppLocalizations::of: the view tree has no texts loaded (language \"" +
                               language.toStdString() + "\")");
    }
    return lookupAppLocalizations(language);
}

void openLegalPage(const QObject& view, LegalPage page, UrlOpener& opener) {
    opener.open(legalPageUri(page, AppLocalizations::of(view).localeName()));
}

void openSupportLine(UrlOpener& opener) {
    opener.open(SupportLine::mailto());
}

}  // namespace kavru
