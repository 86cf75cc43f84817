#include "features/shell/route_table.h"

#include "features/shell/route_rules.h"

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <array>

namespace kavru::shell {

namespace {

constexpr int kSignIn = 1;
constexpr int kServerList = 13;

// clang-format off
constexpr std::array kRoutes{
    RouteSpec{"launch", "/"},
    RouteSpec{"sign-in", "/auth"},
    RouteSpec{"create-account", "/auth/register", kSignIn},
    RouteSpec{"check-email", "/auth/verify", kSignIn, RouteKind::page, -1, WithoutExtra::redirects, "/auth/register"},
    RouteSpec{"forgot-password", "/auth/forgot", kSignIn},
    RouteSpec{"reset-password", "/auth/reset", kSignIn, RouteKind::page, -1, WithoutExtra::redirects, "/auth/forgot"},
    RouteSpec{"device-picker", "/auth/devices", kSignIn, RouteKind::page, -1, WithoutExtra::redirects, "/auth"},
    RouteSpec{"create-server", "/servers/create"},
    RouteSpec{"join-server", "/servers/join"},
    RouteSpec{"join-server", "/servers/join/:code"},
    RouteSpec{"bot-add", "/servers/add-bot/:name"},
    RouteSpec{"conversation-list", "/home", -1, RouteKind::shell, 0},
    RouteSpec{"friends", "/friends", -1, RouteKind::shell, 1},
    RouteSpec{"server-list", "/servers", -1, RouteKind::shell, 2},
    RouteSpec{"server", "/servers/:serverId", kServerList, RouteKind::shell, 2, WithoutExtra::showsFallback,
              "server-list"},
    RouteSpec{"settings", "/settings", -1, RouteKind::shell, 3},
    RouteSpec{"server-invite", "/servers/:serverId/invite", -1, RouteKind::page, -1, WithoutExtra::showsFallback,
              "server-list"},
    RouteSpec{"server-members", "/servers/:serverId/members", -1, RouteKind::page, -1, WithoutExtra::showsFallback,
              "server-list"},
    RouteSpec{"server-roles", "/servers/:serverId/roles", -1, RouteKind::page, -1, WithoutExtra::showsFallback,
              "server-list"},
    RouteSpec{"channel-overrides", "/servers/:serverId/channels/:channelId/permissions", -1, RouteKind::page, -1,
              WithoutExtra::showsFallback, "server-list"},
    RouteSpec{"channel", "/servers/:serverId/channels/:channelId", -1, RouteKind::page, -1,
              WithoutExtra::showsFallback, "channel-placeholder"},
    RouteSpec{"profile", "/settings/profile"},
    RouteSpec{"devices", "/settings/devices"},
    RouteSpec{"privacy", "/settings/privacy"},
    RouteSpec{"blocked-users", "/settings/blocked"},
    RouteSpec{"appearance", "/settings/appearance"},
    RouteSpec{"language", "/settings/language"},
    RouteSpec{"media", "/settings/media"},
    RouteSpec{"voice-video", "/settings/voice-video"},
    RouteSpec{"storage", "/settings/storage"},
    RouteSpec{"notifications", "/settings/notifications"},
    RouteSpec{"about", "/settings/about"},
    RouteSpec{"change-password", "/settings/password"},
    RouteSpec{"delete-account", "/settings/delete-account"},
    RouteSpec{"your-bots", "/settings/bots"},
    RouteSpec{"create-group", "/group/create"},
    RouteSpec{"group-info", "/group/:id/info"},
    RouteSpec{"user-profile", "/users/:id"},
    RouteSpec{"start-chat", "/chat/start"},
    RouteSpec{"new-chat", "/chat/new/:participantId"},
    RouteSpec{"chat", "/chat/:conversationId"},
    RouteSpec{"voice-room", "/voice/room"},
    RouteSpec{"outgoing-call", "/calls/outgoing", -1, RouteKind::call},
    RouteSpec{"incoming-call", "/calls/incoming", -1, RouteKind::call},
    RouteSpec{"active-call", "/calls/active", -1, RouteKind::call},
};
// clang-format on

static_assert(std::string_view(kRoutes[kSignIn].pattern) == "/auth");
static_assert(std::string_view(kRoutes[kServerList].pattern) == "/servers");

QStringList segmentsOf(const QString& path) {
    QStringList parts = path.split(u'/');
    if (!parts.isEmpty() && parts.front().isEmpty()) parts.removeFirst();
    return parts;
}

std::optional<RouteParams> matchPattern(const RouteSpec& route, const QStringList& path) {
    const QString pattern = QString::fromLatin1(route.pattern);
    if (pattern == u"/") {
        if (path.size() == 1 && path.front().isEmpty()) return RouteParams{};
        return std::nullopt;
    }
    const QStringList parts = segmentsOf(pattern);
    if (parts.size() != path.size()) return std::nullopt;
    RouteParams params;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i].startsWith(u':')) {
            if (path[i].isEmpty()) return std::nullopt;
            params.insert(parts[i].mid(1), QUrl::fromPercentEncoding(path[i].toUtf8()));
        } else if (parts[i] != path[i]) {
            return std::nullopt;
        }
    }
    return params;
}

}  // namespace

std::span<const RouteSpec> routeTable() {
    return kRoutes;
}

QString branchRoot(int branch) {
    switch (branch) {
    case 0:
        return QStringLiteral("/home");
    case 1:
        return QStringLiteral("/friends");
    case 2:
        return QStringLiteral("/servers");
    default:
        return QStringLiteral("/settings");
    }
}

std::optional<RouteMatch> matchRoute(const QString& path) {
    const QStringList segments = segmentsOf(pathOf(path));
    for (std::size_t i = 0; i < kRoutes.size(); ++i) {
        std::optional<RouteParams> params = matchPattern(kRoutes[i], segments);
        if (!params) continue;
        RouteMatch match;
        match.params = std::move(*params);
        for (int at = static_cast<int>(i); at >= 0; at = kRoutes[static_cast<std::size_t>(at)].parent) {
            match.chain.insert(match.chain.begin(), at);
        }
        return match;
    }
    return std::nullopt;
}

QString locationOf(const RouteSpec& route, const RouteParams& params) {
    const QString pattern = QString::fromLatin1(route.pattern);
    if (pattern == u"/") return pattern;
    QString location;
    for (const QString& part : segmentsOf(pattern)) {
        location += u'/';
        if (part.startsWith(u':')) {
            location += QString::fromUtf8(QUrl::toPercentEncoding(params.value(part.mid(1))));
        } else {
            location += part;
        }
    }
    return location;
}

RouteParams queryOf(const QString& location) {
    RouteParams query;
    const qsizetype at = location.indexOf(u'?');
    if (at < 0) return query;
    QString text = location.mid(at + 1);
    const qsizetype hash = text.indexOf(u'#');
    if (hash >= 0) text.truncate(hash);
    const QUrlQuery parsed(text);
    for (const auto& [key, value] : parsed.queryItems(QUrl::FullyDecoded)) query.insert(key, value);
    return query;
}

}  // namespace kavru::shell
