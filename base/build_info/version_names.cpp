#include "base/build_info/version_names.h"

#include <QRegularExpression>

namespace kavru {

namespace {

// Compares two runs of ASCII digits as whole numbers of any size.
int compareVersionDigits(QStringView a, QStringView b) {
    while (a.size() > 1 && a.front() == QLatin1Char('0')) a = a.mid(1);
    while (b.size() > 1 && b.front() == QLatin1Char('0')) b = b.mid(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::optional<int> compareVersionNames(const QString& a, const QString& b) {
    // ASCII digits only: \d would also take other scripts' digits.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+)\\.([0-9]+)\\.([0-9]+)(?:\\+.*)?$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch left = pattern.match(a.trimmed());
    const QRegularExpressionMatch right = pattern.match(b.trimmed());
    if (!left.hasMatch() || !right.hasMatch()) return std::nullopt;
    for (int i = 1; i <= 3; ++i) {
        const int c = compareVersionDigits(left.capturedView(i), right.capturedView(i));
        if (c != 0) return c;
    }
    return 0;
}

}  // namespace kavru
