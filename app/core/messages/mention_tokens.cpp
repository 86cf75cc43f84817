#include "core/messages/mention_tokens.h"

namespace kavru::messages {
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

}  // namespace kavru::messages
