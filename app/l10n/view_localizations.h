#pragma once

// The texts of the view tree. The root view installs the loader on its QML
// engine with the effective language (setViewTreeLocale, again whenever the
// language changes); every view below it takes its catalogue with
// AppLocalizations::of(view). QML bindings that read Qt.uiLanguage follow a
// change at once.

#include "l10n/app_localizations.h"

#include <QLocale>

class QObject;
class QQmlEngine;

namespace kavru {

class UrlOpener;

// Loads the catalogue of a view tree's locale.
class AppLocalizationsLoader {
public:
    AppLocalizationsLoader() = delete;
    // English and Turkish, by language code alone.
    static bool isSupported(const QLocale& locale);
    // Completes at once; an unsupported locale throws UnsupportedLocale.
    static const AppLocalizations& load(const QLocale& locale);
    // The catalogues never change while the program runs.
    static constexpr bool shouldReload() { return false; }
};

// Sets the view tree's locale: the engine's UI language becomes the locale's
// language code when the loader supports it, else English, the first
// supported locale.
void setViewTreeLocale(QQmlEngine& engine, const QLocale& locale);

// Opens the legal page in the browser, in the language of the view's tree.
// Whether the browser could be started is not the caller's concern.
void openLegalPage(const QObject& view, LegalPage page, UrlOpener& opener);

// The support line's press: a new e-mail to the support address in the mail
// program. A failure to open it is ignored.
void openSupportLine(UrlOpener& opener);

}  // namespace kavru
