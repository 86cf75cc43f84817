/*
 * Holds the fixed list of locations and translates between location strings and rows of that list.
 * matchRoute() splits a path into segments, tries the rows from top to bottom and returns the
 * matched row with its parents and the decoded path values. locationOf() goes the other way and
 * rebuilds an encoded location from a row and such values, while queryOf() reads what follows the
 * question mark. Row order matters twice: it decides which pattern wins, and parents are referred
 * to by index.
 */
#include "features/shell/route_table.h"

#include "features/shell/route_rules.h"

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <array>

namespace kavru::shell {

namespace {

// Parents are given as positions in kRoutes, so inserting or moving a row above one of these two
// shifts its index. The static_asserts below the table stop the build until the constant fits
// again.
constexpr int kSignIn = 1;
constexpr int kServerList = 13;

// clang-format off
constexpr std::array kRoutes{
    RouteRow{"launch", "/"},
    RouteRow{"sign-in", "/auth"},
    RouteRow{"create-account", "/auth/register", kSignIn},
    RouteRow{"check-email", "/auth/verify", kSignIn, RouteKind::page, -1, WithoutExtra::redirects, "/auth/register"},
    RouteRow{"forgot-password", "/auth/forgot", kSignIn},
    RouteRow{"reset-password", "/auth/reset", kSignIn, RouteKind::page, -1, WithoutExtra::redirects, "/auth/forgot"},
    RouteRow{"device-picker", "/auth/devices", kSignIn, RouteKind::page, -1, WithoutExtra::redirects, "/auth"},
    RouteRow{"create-server", "/servers/create"},
    RouteRow{"join-server", "/servers/join"},
    RouteRow{"join-server", "/servers/join/:code"},
    RouteRow{"bot-add", "/servers/add-bot/:name"},
    RouteRow{"conversation-list", "/home", -1, RouteKind::shell, 0},
    RouteRow{"friends", "/friends", -1, RouteKind::shell, 1},
    RouteRow{"server-list", "/servers", -1, RouteKind::shell, 2},
    RouteRow{"server", "/servers/:serverId", kServerList, RouteKind::shell, 2, WithoutExtra::showsFallback,
              "server-list"},
    RouteRow{"settings", "/settings", -1, RouteKind::shell, 3},
    RouteRow{"server-invite", "/servers/:serverId/invite", -1, RouteKind::page, -1, WithoutExtra::showsFallback,
              "server-list"},
    RouteRow{"server-members", "/servers/:serverId/members", -1, RouteKind::page, -1, WithoutExtra::showsFallback,
              "server-list"},
    RouteRow{"server-roles", "/servers/:serverId/roles", -1, RouteKind::page, -1, WithoutExtra::showsFallback,
              "server-list"},
    RouteRow{"channel-overrides", "/servers/:serverId/channels/:channelId/permissions", -1, RouteKind::page, -1,
              WithoutExtra::showsFallback, "server-list"},
    RouteRow{"channel", "/servers/:serverId/channels/:channelId", -1, RouteKind::page, -1,
              WithoutExtra::showsFallback, "channel-placeholder"},
    RouteRow{"profile", "/settings/profile"},
    RouteRow{"devices", "/settings/devices"},
    RouteRow{"privacy", "/settings/privacy"},
    RouteRow{"blocked-users", "/settings/blocked"},
    RouteRow{"appearance", "/settings/appearance"},
    RouteRow{"language", "/settings/language"},
    RouteRow{"media", "/settings/media"},
    RouteRow{"voice-video", "/settings/voice-video"},
    RouteRow{"storage", "/settings/storage"},
    RouteRow{"notifications", "/settings/notifications"},
    RouteRow{"about", "/settings/about"},
    RouteRow{"licences", "/settings/licences"},
    RouteRow{"change-password", "/settings/password"},
    RouteRow{"delete-account", "/settings/delete-account"},
    RouteRow{"your-bots", "/settings/bots"},
    RouteRow{"create-group", "/group/create"},
    RouteRow{"group-info", "/group/:id/info"},
    RouteRow{"user-profile", "/users/:id"},
    RouteRow{"start-chat", "/chat/start"},
    RouteRow{"new-chat", "/chat/new/:participantId"},
    RouteRow{"chat", "/chat/:conversationId"},
    RouteRow{"media-preview", "/media/preview", -1, RouteKind::page, -1, WithoutExtra::redirects, "/home"},
    RouteRow{"photo-viewer", "/media/photo", -1, RouteKind::page, -1, WithoutExtra::redirects, "/home"},
    RouteRow{"video-viewer", "/media/video", -1, RouteKind::page, -1, WithoutExtra::redirects, "/home"},
    RouteRow{"voice-room", "/voice/room"},
    RouteRow{"outgoing-call", "/calls/outgoing", -1, RouteKind::call},
    RouteRow{"incoming-call", "/calls/incoming", -1, RouteKind::call},
    RouteRow{"active-call", "/calls/active", -1, RouteKind::call},
};
// clang-format on

static_assert(std::string_view(kRoutes[kSignIn].pattern) == "/auth");
static_assert(std::string_view(kRoutes[kServerList].pattern) == "/servers");

// The empty text before a leading slash is dropped, but one after a trailing slash stays: "/home"
// gives one segment, while "/home/" gives "home" and an empty one and so does not match "/home".
// "/" gives a single empty segment, and an empty path gives none.
QStringList segmentsOf(const QString& path) {
    QStringList parts = path.split(u'/');
    if (!parts.isEmpty() && parts.front().isEmpty()) parts.removeFirst();
    return parts;
}

std::optional<RouteParams> matchPattern(const RouteRow& route, const QStringList& path) {
    const QString pattern = QString::fromLatin1(route.pattern);
    if (pattern == u"/") {
        if (path.size() == 1 && path.front().isEmpty()) return RouteParams{};
        return std::nullopt;
    }
    const QStringList parts = segmentsOf(pattern);
    // A placeholder covers exactly one segment, so a different count rules the row out before any
    // text is compared.
    if (parts.size() != path.size()) return std::nullopt;
    RouteParams params;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i].startsWith(u':')) {
            if (path[i].isEmpty()) return std::nullopt;
            // Decoding comes after the split, so an encoded slash stays inside its value:
            // "/users/a%2Fb" matches "/users/:id" with id "a/b". The key is the placeholder
            // without its colon.
            params.insert(parts[i].mid(1), QUrl::fromPercentEncoding(path[i].toUtf8()));
        } else if (parts[i] != path[i]) {
            return std::nullopt;
        }
    }
    return params;
}

}  // namespace

std::span<const RouteRow> routeTable() {
    return kRoutes;
}

// The cases must agree with the branch numbers in kRoutes. Every index other than 0, 1 and 2 gives
// "/settings", so callers check the range themselves.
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
    // Fixed words must stand above placeholders of the same length. "/servers/create" reaches its
    // own row only because that row precedes "/servers/:serverId", which would otherwise take
    // "create" as a server id.
    for (std::size_t i = 0; i < kRoutes.size(); ++i) {
        std::optional<RouteParams> params = matchPattern(kRoutes[i], segments);
        if (!params) continue;
        RouteMatch match;
        match.params = std::move(*params);
        // Walks from the matched row up through its parents, inserting each at the front:
        // "/servers/42" matches row 14, whose parent is 13, giving {13, 14}. The walk ends at
        // parent -1, so parent links must not form a loop.
        for (int at = static_cast<int>(i); at >= 0; at = kRoutes[static_cast<std::size_t>(at)].parent) {
            match.chain.insert(match.chain.begin(), at);
        }
        return match;
    }
    return std::nullopt;
}

QString locationOf(const RouteRow& route, const RouteParams& params) {
    const QString pattern = QString::fromLatin1(route.pattern);
    if (pattern == u"/") return pattern;
    QString location;
    for (const QString& part : segmentsOf(pattern)) {
        location += u'/';
        if (part.startsWith(u':')) {
            // Encoding undoes the decoding in matchPattern(), so a value containing a slash still
            // fills one segment. A missing parameter leaves an empty segment, which matchPattern()
            // would refuse.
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
    // When a key occurs twice the later value replaces the earlier one: "a=1&a=2" gives a = "2".
    for (const auto& [key, value] : parsed.queryItems(QUrl::FullyDecoded)) query.insert(key, value);
    return query;
}

}  // namespace kavru::shell
