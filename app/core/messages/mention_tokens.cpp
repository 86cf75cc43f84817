#include "core/messages/mention_tokens.h"

namespace kavru::sync {
namespace {

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

}  // namespace

std::optional<MentionToken> mentionTokenAt(const QString& text, qsizetype offset) {
    const qsizetype n = text.size();
    if (offset < 0 || offset + 2 >= n) return std::nullopt;
    if (text[offset] != QLatin1Char('<') || text[offset + 1] != QLatin1Char('@')) return std::nullopt;
    qsizetype i = offset + 2;
    bool role = false;
    if (i < n && text[i] == QLatin1Char('&')) {
        role = true;
        ++i;
    }
    const qsizetype idStart = i;
    while (i < n) {
        const QChar c = text[i];
        if (c == QLatin1Char('>')) break;
        if (c.isSpace() || c == QLatin1Char('<')) return std::nullopt;
        ++i;
    }
    if (i >= n || i == idStart) return std::nullopt;
    return MentionToken{offset, i + 1, role, text.mid(idStart, i - idStart)};
}

bool tokensMentionMe(const QString& text, const MentionIdentity& me) {
    static const QString everyone = QStringLiteral("@everyone");
    for (qsizetype at = text.indexOf(everyone); at >= 0; at = text.indexOf(everyone, at + 1)) {
        const qsizetype after = at + everyone.size();
        if (after >= text.size() || !isWordChar(text[after])) return true;
    }
    for (qsizetype at = text.indexOf(QLatin1String("<@")); at >= 0; at = text.indexOf(QLatin1String("<@"), at + 1)) {
        const auto token = mentionTokenAt(text, at);
        if (!token) continue;
        if (token->role ? me.roleIds.contains(token->id) : (!me.userId.isEmpty() && token->id == me.userId))
            return true;
    }
    return false;
}

}  // namespace kavru::sync
