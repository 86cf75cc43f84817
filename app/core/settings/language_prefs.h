#pragma once

#include "base/async/lifetime.h"
#include "base/async/single_flight.h"
#include "base/stream/observable.h"
#include "base/stream/subscription.h"
#include "platform/keychain/keychain_store.h"

#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace kavru {

class AppLocalizations;

enum class LanguageChoice { system, en, tr };

// "en", "tr", or nothing for system.
std::optional<QString> languageChoiceCode(LanguageChoice choice);

// The languages the application speaks, in order.
const QStringList& offeredLanguageCodes();

// The one language the application uses: the chosen one when it is offered,
// else the first system locale whose language is offered (deprecated
// language subtags replaced by their preferred values, region and script
// dropped), else English. Gives a language code.
QString resolveEffectiveLanguage(const QStringList& systemLocales, const std::optional<QString>& chosenCode);

// The system's preferred languages and their changes.
class SystemLanguages {
public:
    virtual ~SystemLanguages() = default;
    // Locale names in the system's order ("tr-TR", "en_US", "de").
    virtual QStringList preferredLocales() const = 0;
    // `onChange` runs on the loop whenever the preferred languages change.
    virtual void watch(std::function<void()> onChange) = 0;
};

// The program's system languages: QLocale::uiLanguages() of the system
// locale, followed through the application's locale-change events.
std::unique_ptr<SystemLanguages> makeQtSystemLanguages();

// Whether the user picked a language ("language_choice") or follows the
// system.
class LanguageChoiceService {
public:
    explicit LanguageChoiceService(KeychainStore& store) : store_(store) {}

    // Reads the item and sets the choice; a failed read counts as absent.
    // A choice set while the read is in flight stays.
    QCoro::Task<> load();
    // Sets the choice at once, then writes ("en", "tr") or deletes (system)
    // the item; a failed keychain call keeps the in-memory choice.
    QCoro::Task<> setChoice(LanguageChoice choice);

    LanguageChoice choice() const { return choice_.value(); }
    Observable<LanguageChoice>& observable() { return choice_; }

private:
    KeychainStore& store_;
    Observable<LanguageChoice> choice_{LanguageChoice::system};
    uint64_t sets_ = 0;
    Lifetime lifetime_;
};

enum class ThemeMode { system, light, dark };
QString themeModeName(ThemeMode mode);

// The theme mode ("theme_mode").
class ThemeModeService {
public:
    explicit ThemeModeService(KeychainStore& store) : store_(store) {}

    QCoro::Task<> load();
    QCoro::Task<> setMode(ThemeMode mode);

    ThemeMode mode() const { return mode_.value(); }
    bool isLoaded() const { return loaded_; }
    Observable<ThemeMode>& observable() { return mode_; }

private:
    QCoro::Task<> doLoad();

    KeychainStore& store_;
    Observable<ThemeMode> mode_{ThemeMode::system};
    bool loaded_ = false;
    SingleFlight<void> loading_;
    Lifetime lifetime_;
};

// The language in effect now, re-decided on every change of the choice and
// of the system's preferred languages.
class EffectiveLanguage {
public:
    EffectiveLanguage(LanguageChoiceService& choice, SystemLanguages& system);

    // Loads the choice, starts following changes and decides once.
    QCoro::Task<> load();

    // The effective language code ("en" or "tr").
    QString locale();
    Observable<QString>& observable();
    // The texts of the effective language.
    const AppLocalizations& localizations();

    // The system's preferred languages changed.
    void didChangeLocales();

private:
    void update();

    LanguageChoiceService& choice_;
    SystemLanguages& system_;
    std::unique_ptr<Observable<QString>> locale_;
    Subscription choiceChanges_;
    bool following_ = false;
    Lifetime lifetime_;
};

}  // namespace kavru
