#pragma once

#include <QString>
#include <QStringView>

namespace kavru {

// The text in upper case. For a locale whose language code is "tr" or "az"
// every "i" first becomes "İ" and every "ı" becomes "I"; the rest is
// upper-cased by the locale-independent Unicode rules (never the system
// locale).
QString upperFor(const QString& text, QStringView localeName);

// The text folded for search: lower case (locale-independent), every
// combining dot above (U+0307) removed and every dotless "ı" read as "i",
// so I, İ, i and ı all fold to i. Fold both the query and the candidates.
QString foldForSearch(const QString& text);

}  // namespace kavru
