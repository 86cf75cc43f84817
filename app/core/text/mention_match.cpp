/*
 * Finds mentions with regular expressions that are each built once, on first use. Both list
 * functions share one collecting loop, which relies on the two patterns numbering their groups
 * alike. The yes-or-no check looks for "@everyone" first and compares ids only when that fails.
 */
#include "core/text/mention_match.h"

#include <QRegularExpression>

namespace kavru {
namespace {

// Group 1 is the optional "&", group 2 the id. On "<@&>" group 1 first takes the "&", group 2
// finds nothing and the engine backtracks, so the match is a user with the id "&".
const QRegularExpression& runPattern() {
    static const QRegularExpression pattern(QStringLiteral("<@(&?)([^\\s<>]+)>|@everyone\\b"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& tokenPattern() {
    static const QRegularExpression pattern(QStringLiteral("<@(&?)([^\\s<>]+)>"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

std::vector<MentionMatch> collect(const QRegularExpression& pattern, const QString& text) {
    std::vector<MentionMatch> out;
    if (!text.contains(QLatin1Char('@'))) return out;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        MentionMatch match;
        match.start = m.capturedStart(0);
        match.length = m.capturedLength(0);
        // A token's id has at least one character, so an empty group 2 means the "@everyone"
        // alternative matched.
        if (m.capturedLength(2) == 0) {
            match.kind = MentionMatchKind::everyone;
        } else {
            match.kind = m.capturedLength(1) > 0 ? MentionMatchKind::role : MentionMatchKind::user;
            match.id = m.captured(2);
        }
        out.push_back(std::move(match));
    }
    return out;
}

}  // namespace

std::vector<MentionMatch> mentionMatches(const QString& text) {
    return collect(runPattern(), text);
}

std::vector<MentionMatch> mentionTokenMatches(const QString& text) {
    return collect(tokenPattern(), text);
}

bool tokensMentionMe(const QString& text, const MentionIdentity& me) {
    static const QRegularExpression everyone(QStringLiteral("@everyone\\b"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    if (!text.contains(QLatin1Char('@'))) return false;
    if (everyone.match(text).hasMatch()) return true;
    for (const auto& m : mentionTokenMatches(text)) {
        if (m.kind == MentionMatchKind::role ? me.roleIds.contains(m.id) : (!me.userId.isEmpty() && m.id == me.userId))
            return true;
    }
    return false;
}

}  // namespace kavru
