/*
 * Upper-cases text with the dotted and dotless i kept apart for languages that need it, and folds
 * text so that all forms of i compare equal in a search.
 */
#include "core/text/turkish_case.h"

#include "l10n/app_localizations.h"

namespace kavru {

namespace {

constexpr char16_t kDottedCapitalI = u'\u0130';
constexpr char16_t kDotlessSmallI = u'\u0131';
constexpr char16_t kCombiningDotAbove = u'\u0307';

bool usesDottedI(QStringView localeName) {
    const QString code = localeLanguageCode(localeName);
    return code == QLatin1String("tr") || code == QLatin1String("az");
}

}  // namespace

QString upperFor(const QString& text, QStringView localeName) {
    if (!usesDottedI(localeName)) return text.toUpper();
    // The swap has to run before toUpper, which would turn "i" into a plain "I".
    QString dotted = text;
    for (QChar& c : dotted) {
        if (c == u'i')
            c = QChar(kDottedCapitalI);
        else if (c == QChar(kDotlessSmallI))
            c = QChar(u'I');
    }
    // QString::toUpper is locale-independent; İ and I are already upper case.
    return dotted.toUpper();
}

QString foldForSearch(const QString& text) {
    // Lower-casing "İ" yields "i" plus a combining dot, which the loop then drops.
    const QString lower = text.toLower();
    QString folded;
    folded.reserve(lower.size());
    for (QChar c : lower) {
        if (c == QChar(kCombiningDotAbove)) continue;
        folded.append(c == QChar(kDotlessSmallI) ? QChar(u'i') : c);
    }
    return folded;
}

}  // namespace kavru
