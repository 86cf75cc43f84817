#include "core/auth/link_codes.h"

#include <QRegularExpression>
#include <QUrl>

namespace kavru::auth {

namespace {

constexpr QStringView kInviteAlphabet = u"0123456789ABCDEFGHJKMNPQRSTVWXYZ";

QString percentEncoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

}  // namespace

std::optional<QString> normalizeServerInviteCode(const QString& text) {
    const QString upper = text.trimmed().toUpper();
    QString kept;
    for (QChar c : upper) {
        if (c == u'-' || c.isSpace()) continue;
        if (c == u'I' || c == u'L') c = u'1';
        if (c == u'O') c = u'0';
        if (!kInviteAlphabet.contains(c)) return std::nullopt;
        kept.append(c);
        if (kept.size() > 7) return std::nullopt;
    }
    if (kept.size() != 7) return std::nullopt;
    return kept.left(3) + u'-' + kept.mid(3);
}

bool isServerInviteCode(const QString& text) {
    return normalizeServerInviteCode(text).has_value();
}

bool isConversationInviteToken(const QString& text) {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return uuid.match(text.trimmed()).hasMatch();
}

QString joinServerLocation(const QString& code) {
    return QStringLiteral("/servers/join/") + percentEncoded(code);
}

QString addLinkLocation(const QString& botName) {
    return QStringLiteral("/servers/add-bot/") + percentEncoded(botName);
}

}  // namespace kavru::auth
