#include "features/shell/route_rules.h"

#include <QStringList>

#include <array>

namespace kavru::shell {

QString pathOf(const QString& location) {
    qsizetype end = location.size();
    for (const QChar stop : {QChar(u'?'), QChar(u'#')}) {
        const qsizetype at = location.indexOf(stop);
        if (at >= 0 && at < end) end = at;
    }
    QString path = location.left(end);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

bool isAuthLocation(const QString& path) {
    return path == u"/auth" || path.startsWith(u"/auth/");
}

bool isProtectedLocation(const QString& path) {
    static const std::array<QString, 7> prefixes{
        QStringLiteral("/friends"),  QStringLiteral("/servers"), QStringLiteral("/chat"), QStringLiteral("/group"),
        QStringLiteral("/settings"), QStringLiteral("/profile"), QStringLiteral("/voice")};
    if (path == u"/home") return true;
    for (const QString& prefix : prefixes) {
        if (path.startsWith(prefix)) return true;
    }
    return false;
}

std::optional<QString> authRedirect(bool signedIn, const QString& location, bool initial) {
    const QString path = pathOf(location);
    if (path == u"/") {
        if (initial) return std::nullopt;
        return signedIn ? QStringLiteral("/home") : QStringLiteral("/auth");
    }
    if (signedIn) {
        if (isAuthLocation(path)) return QStringLiteral("/home");
        return std::nullopt;
    }
    if (isAuthLocation(path)) return std::nullopt;
    if (isProtectedLocation(path)) return initial ? QStringLiteral("/") : QStringLiteral("/auth");
    return std::nullopt;
}

bool isShellLocation(const QString& location) {
    if (location == u"/home" || location == u"/friends" || location == u"/servers" || location == u"/settings") {
        return true;
    }
    const QStringList parts = location.split(u'/');
    if (parts.size() != 3 || !parts[0].isEmpty() || parts[1] != u"servers") return false;
    const QString& id = parts[2];
    return !id.isEmpty() && id != u"create" && id != u"join";
}

}  // namespace kavru::shell
