#include "l10n/app_localizations.h"

#include "core/constants/app_constants.h"

namespace kavru {

namespace {

constexpr TextPair kSupportLineLead{"To ask about it, write to ", "Sormak için "};
constexpr TextPair kSupportLineTail{".", " adresine yaz."};

}  // namespace

QString localeLanguageCode(QStringView localeName) {
    qsizetype end = 0;
    while (end < localeName.size()) {
        const QChar c = localeName.at(end);
        if (c == u'_' || c == u'-' || c == u'.' || c == u'@') break;
        ++end;
    }
    return localeName.left(end).toString();
}

bool isTurkishLocale(QStringView localeName) {
    return localeLanguageCode(localeName) == QLatin1String("tr");
}

QString PluralForms::forCount(std::int64_t count) const {
    if (count == 1 && one) return QString::fromUtf8(one);
    // QString::arg without the L flag writes plain digits: no grouping, no
    // locale digits.
    return QString::fromUtf8(other).arg(static_cast<qlonglong>(count));
}

QString TextPair::pick(QStringView localeName) const {
    return QString::fromUtf8(isTurkishLocale(localeName) ? tr : en);
}

QString TextPair::pick(const AppLocalizations& texts) const {
    return QString::fromUtf8(texts.isTurkish() ? tr : en);
}

QString CountedTextPair::pick(QStringView localeName, std::int64_t count) const {
    return (isTurkishLocale(localeName) ? tr : en).forCount(count);
}

QString CountedTextPair::pick(const AppLocalizations& texts, std::int64_t count) const {
    return (texts.isTurkish() ? tr : en).forCount(count);
}

UnsupportedLocale::UnsupportedLocale(const QString& localeName)
    : std::invalid_argument("No texts for the unsupported locale \"" + localeName.toStdString() +
                            "\"; the supported languages are en and tr") {}

QStringList AppLocalizations::supportedLocales() {
    return {QStringLiteral("en"), QStringLiteral("tr")};
}

bool AppLocalizations::isSupported(QStringView localeName) {
    const QString code = localeLanguageCode(localeName);
    return code == QLatin1String("en") || code == QLatin1String("tr");
}

bool AppLocalizations::isSupported(const QLocale& locale) {
    return isSupported(locale.name());
}

const AppLocalizations& lookupAppLocalizations(QStringView localeName) {
    const QString code = localeLanguageCode(localeName);
    static const AppLocalizationsEn english;
    static const AppLocalizationsTr turkish;
    if (code == QLatin1String("en")) return english;
    if (code == QLatin1String("tr")) return turkish;
    throw UnsupportedLocale(localeName.toString());
}

const AppLocalizations& lookupAppLocalizations(const QLocale& locale) {
    return lookupAppLocalizations(locale.name());
}

QString SupportLine::text(const AppLocalizations& texts) {
    return text(texts, AppConstants::supportEmail());
}

QString SupportLine::text(const AppLocalizations& texts, const QString& address) {
    return kSupportLineLead.pick(texts) + address + kSupportLineTail.pick(texts);
}

QUrl SupportLine::mailto() {
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(AppConstants::supportEmail());
    return url;
}

QString legalPageName(LegalPage page) {
    switch (page) {
    case LegalPage::terms:
        return QStringLiteral("terms");
    case LegalPage::privacy:
        return QStringLiteral("privacy");
    case LegalPage::support:
        return QStringLiteral("support");
    }
    return QStringLiteral("terms");
}

QUrl legalPageUri(LegalPage page, QStringView localeName) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(AppConstants::webHost());
    url.setPath((isTurkishLocale(localeName) ? QStringLiteral("/tr/") : QStringLiteral("/")) + legalPageName(page));
    return url;
}

}  // namespace kavru
