#pragma once

// The texts of the view tree. The root view installs the loader on its QML
// engine with the effective language (setViewTreeLocale, again whenever the
// language changes); every view below it takes its catalogue with
// AppLocalizations::of(view). QML bindings that read Qt.uiLanguage follow a
// change at once. The UI toolkit's own texts (the words of its standard
// controls and dialogs) follow the same language.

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
// supported locale. The toolkit's own texts are installed for that language
// from the toolkit's translations folder (useToolkitTexts), and the tree's
// translated bindings are evaluated again.
void setViewTreeLocale(QQmlEngine& engine, const QLocale& locale);

// The toolkit's own texts for a language code, installed on the application
// in place of any installed before; English, the toolkit's own language,
// installs none. Catalogues missing from `folder` are not an error: their
// controls keep their English words, and the first miss is logged once for
// the process. Answers whether the installed texts changed. The texts are
// the application's, so the last language set wins for every view tree.
bool useToolkitTexts(const QString& languageCode, const QString& folder);

// Opens the legal page in the browser, in the language of the view's tree.
// Whether the browser could be started is not the caller's concern.
void openLegalPage(const QObject& view, LegalPage page, UrlOpener& opener);

// The support line's press: a new e-mail to the support address in the mail
// program. A failure to open it is ignored.
void openSupportLine(UrlOpener& opener);

}  // namespace kavru
