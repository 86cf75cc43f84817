#include "core/links/app_links.h"

#include <QRegularExpression>

namespace kavru {

namespace {

// The raw (still encoded) segments, so a "%2F" inside a segment does not
// split it.
QStringList rawSegments(const QUrl& uri) {
    QString path = uri.path(QUrl::FullyEncoded);
    if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    if (path.isEmpty()) return {};
    QStringList out;
    for (const QString& s : path.split(QLatin1Char('/'))) out << QUrl::fromPercentEncoding(s.toUtf8());
    return out;
}

std::optional<QString> webInviteCode(const QUrl& uri, const QString& webHost) {
    if (uri.scheme().toLower() != QLatin1String("https")) return std::nullopt;
    const QString host = uri.host().toLower();
    const QString web = webHost.toLower();
    if (host != web && host != QStringLiteral("www.") + web) return std::nullopt;
    if (uri.port() != -1) return std::nullopt;
    QStringList parts = rawSegments(uri);
    if (parts.size() == 3 && parts[2].isEmpty()) parts.removeLast();
    if (parts.size() != 2 || parts[0] != QLatin1String("i")) return std::nullopt;
    return parts[1];
}

bool isWebInviteLink(const QUrl& uri, const QString& webHost) {
    return webInviteCode(uri, webHost).has_value();
}

}  // namespace

bool isAppScheme(const QUrl& uri) {
    return uri.scheme().toLower() == QLatin1String(kAppScheme);
}

bool isServerInviteCode(const QString& text) {
    return normalizeServerInviteCode(text).has_value();
}

bool isConversationInviteToken(const QString& text) {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return uuid.match(text.trimmed()).hasMatch();
}

std::optional<QString> inviteTokenFromUri(const QUrl& uri, const QString& webHost) {
    if (isWebInviteLink(uri, webHost)) {
        const QString code = *webInviteCode(uri, webHost);
        if (isServerInviteCode(code)) return code;
        return std::nullopt;
    }
    if (!isAppScheme(uri) || uri.host().toLower() != QLatin1String("invite")) return std::nullopt;
    const QStringList parts = rawSegments(uri);
    if (parts.isEmpty()) return std::nullopt;
    const QString first = parts.first();
    if (isServerInviteCode(first) || isConversationInviteToken(first)) return first;
    return std::nullopt;
}

std::optional<QString> botNameFromTyped(const QString& text) {
    QString name = text.trimmed();
    if (name.startsWith(QLatin1Char('@'))) name = name.mid(1).trimmed();
    if (name.isEmpty()) return std::nullopt;
    return name;
}

std::optional<QString> botNameFromUri(const QUrl& uri) {
    if (!isAppScheme(uri) || uri.host().toLower() != QLatin1String("bot")) return std::nullopt;
    for (const QString& part : rawSegments(uri)) {
        if (!part.isEmpty()) return botNameFromTyped(part);
    }
    return std::nullopt;
}

QString botAddLinkFor(const QString& name) {
    return QStringLiteral("kavru://bot/") + name;
}

QString addLinkLocation(const QString& name) {
    return QStringLiteral("/servers/add-bot/") + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

QString joinLocation(const QString& code) {
    return QStringLiteral("/servers/join/") + QString::fromLatin1(QUrl::toPercentEncoding(code));
}

bool isAppLink(const QUrl& uri, const QString& webHost) {
    return inviteTokenFromUri(uri, webHost).has_value() || botNameFromUri(uri).has_value();
}

bool opensAScreen(const QUrl& uri, const QString& webHost) {
    const auto token = inviteTokenFromUri(uri, webHost);
    if (token) return isServerInviteCode(*token);
    return botNameFromUri(uri).has_value();
}

std::vector<TextLink> findLinks(const QString& text, const QString& webHost) {
    static const QRegularExpression linkRe(
        QStringLiteral("(?<![\\w@.])(?:(https?://|kavru://(?:invite|bot)/)|www\\.)[^\\s<>]+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    std::vector<TextLink> out;
    auto it = linkRe.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString found = m.captured(0);
        while (!found.isEmpty()) {
            const QChar last = found.back();
            if (QStringLiteral(".,:;!?'\"").contains(last)) {
                found.chop(1);
            } else if (last == QLatin1Char(')') && !found.left(found.size() - 1).contains(QLatin1Char('('))) {
                found.chop(1);
            } else {
                break;
            }
        }
        if (found.isEmpty()) continue;
        const qsizetype start = m.capturedStart(0);
        const qsizetype end = start + found.size();
        if (m.capturedStart(1) < 0) found.prepend(QStringLiteral("https://"));
        const QUrl uri(found, QUrl::StrictMode);
        if (!uri.isValid() || uri.host().isEmpty()) continue;
        if (isAppScheme(uri) && !inviteTokenFromUri(uri, webHost) && !botNameFromUri(uri)) continue;
        out.push_back(TextLink{start, end, uri});
    }
    return out;
}

}  // namespace kavru
