#pragma once

// Every text the user sees, in English and Turkish.
//
// `AppLocalizations` is the catalogue of one language: `AppLocalizationsEn`
// ("en") or `AppLocalizationsTr` ("tr"). Views take the catalogue of their
// view tree; services without a view take `lookupAppLocalizations` of the
// effective language's locale each time they word something, so a language
// change applies at once.
//
// Adding texts
// ------------
// Every text lives as a pair in the catalogue of the area that shows it
// (`<area>_texts.h`, or next to the code that shows it):
//
//     namespace {
//     constexpr TextPair kSaveButton{"Save", "Kaydet"};
//     constexpr CountedTextPair kUnread{{"1 unread", "%1 unread"},
//                                       {nullptr, "%1 okunmamış"}};
//     }
//     QString label = kSaveButton.pick(texts);          // texts: const AppLocalizations&
//     QString badge = kUnread.pick(texts, count);
//
// Write the Turkish text as UTF-8 in the source. A counted text has a form
// for exactly 1 and a form for every other count (0 included) in which "%1"
// stands for the count in plain decimal digits; a language without a
// singular form gives nullptr for `one`. A text composed of several parts
// (e.g. a counted text with two counts) is a small function that picks each
// part. An area that shows another area's text includes that area's
// catalogue.
//
// Language codes are compared letter for letter ("en", "tr"); region and
// script are ignored ("tr_CY" is Turkish, "en-GB" English).

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <cstdint>
#include <stdexcept>

class QObject;

namespace kavru {

class AppLocalizations;

// The language code of a locale name: "tr_CY" → "tr", "en-GB" → "en",
// "tr_TR.UTF-8" → "tr", "de" → "de".
QString localeLanguageCode(QStringView localeName);

// Whether a locale name is Turkish by its language code.
bool isTurkishLocale(QStringView localeName);

// A counted text in one language: `one` for a count of exactly 1 (nullptr
// when the language has no singular form), `other` for every other count,
// with "%1" standing for the count.
struct PluralForms {
    const char* one;
    const char* other;

    QString forCount(std::int64_t count) const;
};

// One text in both languages.
struct TextPair {
    const char* en;
    const char* tr;

    QString pick(QStringView localeName) const;
    QString pick(const AppLocalizations& texts) const;
};

// One counted text in both languages.
struct CountedTextPair {
    PluralForms en;
    PluralForms tr;

    QString pick(QStringView localeName, std::int64_t count) const;
    QString pick(const AppLocalizations& texts, std::int64_t count) const;
};

// A locale that has no catalogue: a programming error.
class UnsupportedLocale : public std::invalid_argument {
public:
    explicit UnsupportedLocale(const QString& localeName);
};

class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;

    // The catalogue of a view's tree, set by the root view from the effective
    // language (view_localizations.h, library kavru_l10n_views). A view
    // outside such a tree is a programming error (std::logic_error).
    static const AppLocalizations& of(const QObject& view);

    // "en" or "tr".
    virtual QString localeName() const = 0;
    bool isTurkish() const { return isTurkishLocale(localeName()); }

    // The supported locales in the order views declare them: "en", "tr".
    static QStringList supportedLocales();
    // Whether a locale has a catalogue (by its language code).
    static bool isSupported(QStringView localeName);
    static bool isSupported(const QLocale& locale);

protected:
    AppLocalizations() = default;
};

class AppLocalizationsEn final : public AppLocalizations {
public:
    QString localeName() const override { return QStringLiteral("en"); }
};

class AppLocalizationsTr final : public AppLocalizations {
public:
    QString localeName() const override { return QStringLiteral("tr"); }
};

// The catalogue of a locale by its language code: English for "en",
// Turkish for "tr"; any other language throws UnsupportedLocale naming it.
// The catalogues are immutable and live for the process.
const AppLocalizations& lookupAppLocalizations(QStringView localeName);
const AppLocalizations& lookupAppLocalizations(const QLocale& locale);

// The line that points users to the service's support address, and the
// "mailto" address its button opens.
struct SupportLine {
    SupportLine() = delete;
    // With the build's support address.
    static QString text(const AppLocalizations& texts);
    static QString text(const AppLocalizations& texts, const QString& address);
    static QUrl mailto();
};

enum class LegalPage { terms, privacy, support };

// "terms", "privacy", "support".
QString legalPageName(LegalPage page);

// The page's "https" address on the service's web host: "/tr/<name>" for a
// Turkish locale, "/<name>" otherwise.
QUrl legalPageUri(LegalPage page, QStringView localeName);

}  // namespace kavru
