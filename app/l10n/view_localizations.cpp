/*
 * Keeps the language of a view tree in one place, the engine's UI language: setViewTreeLocale
 * writes it and AppLocalizations::of reads it back to pick the catalogue. The toolkit's
 * translators follow the same code, but they belong to the whole process and are tracked in one
 * static record. An engine whose language is not a supported one makes AppLocalizations::of throw,
 * so the locale has to be set before views ask for texts.
 */
#include "l10n/view_localizations.h"

#include "base/log/log.h"
#include "platform/url/url_opener.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>
#include <QTranslator>

#include <memory>
#include <stdexcept>
#include <vector>

namespace kavru {

namespace {

// The toolkit's catalogues of the modules the views use: the platform's
// standard buttons and dialogs, and Qt Quick with its controls and dialogs.
constexpr const char* kToolkitCatalogues[] = {"qtbase", "qtdeclarative"};

// The translators are children of the application, so they go with it.
struct ToolkitTexts {
    // Starting at "en" makes a first call for English return false, as nothing is installed and
    // nothing changes.
    QString language = QStringLiteral("en");
    QString folder;
    // A QPointer turns null when the application deletes its child, so the clean-up loop can skip
    // it instead of deleting it twice.
    std::vector<QPointer<QTranslator>> installed;
    bool missLogged = false;
};

ToolkitTexts& toolkitTexts() {
    static ToolkitTexts texts;
    return texts;
}

}  // namespace

bool useToolkitTexts(const QString& languageCode, const QString& folder) {
    ToolkitTexts& texts = toolkitTexts();
    const bool english = languageCode == QLatin1String("en");
    // The folder counts only when files are read from it: "tr" from a new folder loads again, "en"
    // with a new folder does not.
    if (texts.language == languageCode && (english || texts.folder == folder)) return false;
    // Taken before the list is cleared, because removal alone is a change: going from an installed
    // "tr" to "en" returns true.
    const bool hadAny = !texts.installed.empty();
    for (const QPointer<QTranslator>& translator : texts.installed) {
        if (!translator) continue;
        QCoreApplication::removeTranslator(translator);
        delete translator.data();
    }
    texts.installed.clear();
    texts.language = languageCode;
    texts.folder = folder;
    if (english) return hadAny;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return hadAny;
    QStringList missing;
    for (const char* catalogue : kToolkitCatalogues) {
        const QString name = QString::fromLatin1(catalogue) + u'_' + languageCode;
        auto translator = std::make_unique<QTranslator>();
        // The unique_ptr frees a translator that fails to load or install. After release() the
        // application owns it and the list merely watches it.
        if (translator->load(name, folder) && QCoreApplication::installTranslator(translator.get())) {
            translator->setParent(application);
            texts.installed.emplace_back(translator.release());
        } else {
            missing << name;
        }
    }
    if (!missing.isEmpty() && !texts.missLogged) {
        texts.missLogged = true;
        log::warning("Texts", QStringLiteral("the toolkit's own texts %1 are not in %2; its standard controls stay "
                                             "in English")
                                  .arg(missing.join(QStringLiteral(", ")), folder));
    }
    return hadAny || !texts.installed.empty();
}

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
    // Bindings are evaluated again only when the set of installed translators changed.
    if (useToolkitTexts(code, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) engine.retranslate();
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
