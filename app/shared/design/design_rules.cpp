#include "shared/design/design_rules.h"

#include "l10n/app_localizations.h"
#include "core/text/turkish_case.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cmath>
#include <cstdint>

namespace kavru {

namespace {

constexpr TextPair kUnreadSuffix{" unread", " okunmamış"};

QString firstGrapheme(const QString& word) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? word.left(end) : word;
}

}  // namespace

QString initialsOf(const QString& name, const QString& language) {
    const QStringList words = name.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty()) return QStringLiteral("?");
    QString letters = firstGrapheme(words.at(0));
    if (words.size() > 1) letters += firstGrapheme(words.at(1));
    return upperFor(letters, language);
}

int groundIndexOf(const QString& name) {
    uint32_t h = 0;
    for (QChar c : name) h = (h * 31u + c.unicode()) & 0x7FFFFFFFu;
    return static_cast<int>(h % 5u);
}

int squircleRadius(double size) {
    return static_cast<int>(std::lround(size / 5.0));
}

QString countBadgeText(long long count) {
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

QString countBadgeSpoken(long long count, const QString& language) {
    return QString::number(count) + kUnreadSuffix.pick(language);
}

QString destinationSpoken(const QString& label, long long count) {
    if (count <= 0) return label;
    return label + QStringLiteral(", ") + QString::number(count) + QStringLiteral(" unread");
}

int paneHeaderHeight(bool compact, bool large, bool hasSubtitle, bool reserveSubtitle) {
    if (compact) return 48;
    if (large || hasSubtitle || reserveSubtitle) return 64;
    return 56;
}

QString paneHeaderTitleStyle(bool compact, bool large) {
    if (compact && !large) return QStringLiteral("body");
    if (!compact && large) return QStringLiteral("headline");
    return QStringLiteral("heading");
}

int paneHeaderTitleWeight(bool compact, bool large) {
    return compact != large ? 500 : 0;
}

QString identityHandle(const QString& username, const QString& shownName, bool deleted) {
    const QString handle = username.trimmed();
    if (deleted || handle.isEmpty() || handle == shownName) return {};
    return QLatin1Char('@') + handle;
}

bool confirmArmed(const QString& typedName, const QString& typed) {
    return typedName.isEmpty() || typed.trimmed() == typedName;
}

std::vector<GroupStart> settingsGroupStarts(const std::vector<std::optional<QString>>& groups) {
    std::vector<GroupStart> out;
    out.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const bool starts = i == 0 ? groups[i].has_value() : groups[i] != groups[i - 1];
        if (!starts)
            out.push_back({GroupStart::Kind::none, {}});
        else if (!groups[i])
            out.push_back({GroupStart::Kind::gap, {}});
        else
            out.push_back({GroupStart::Kind::label, *groups[i]});
    }
    return out;
}

QString knownCategoryId(const QStringList& ids, const QString& id) {
    if (ids.contains(id)) return id;
    return ids.isEmpty() ? QString() : ids.first();
}

int selectedSegment(const QStringList& values, const QString& selected) {
    return static_cast<int>(values.indexOf(selected));
}

}  // namespace kavru
