#pragma once

// The application's routes: every location the router knows, the screen
// each one shows, and how a location is matched against them.

#include <QMap>
#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace kavru::shell {

enum class RouteKind {
    // A full-window page.
    page,
    // A destination of the signed-in shell, drawn inside its branch.
    shell,
    // A call screen: a full-screen dialog page.
    call,
};

// What a route does when it is opened without the in-memory extra it needs.
enum class WithoutExtra {
    // Nothing special: the screen makes do with the location.
    works,
    // The route redirects to `fallback` (a location).
    redirects,
    // The route shows the screen named `fallback` instead.
    showsFallback,
};

struct RouteRow {
    // The screen's name: what feature areas register a screen under, and the
    // view identifier of its placeholder ("placeholder-" + name).
    const char* screen;
    // The whole pattern; ":name" matches one non-empty segment.
    const char* pattern;
    // The route whose screen stands beneath this one (-1: none).
    int parent = -1;
    RouteKind kind = RouteKind::page;
    // The shell branch of a shell route (0 chats, 1 friends, 2 servers,
    // 3 settings), else -1.
    int branch = -1;
    WithoutExtra withoutExtra = WithoutExtra::works;
    const char* fallback = nullptr;
};

// The routes in matching order: the first whose pattern consumes the
// whole path wins.
std::span<const RouteRow> routeTable();

// The root location of each shell branch.
inline constexpr int kShellBranches = 4;
QString branchRoot(int branch);

using RouteParams = QMap<QString, QString>;

struct RouteMatch {
    // Indices into routeTable(), outermost first; the last is the matched
    // route.
    std::vector<int> chain;
    // The path parameters, percent-decoded.
    RouteParams params;
};

// The route a path matches, with the chain of its parents, or nothing.
std::optional<RouteMatch> matchRoute(const QString& path);

// The pattern with the parameters filled in (a parent's own location).
QString locationOf(const RouteRow& route, const RouteParams& params);

// The query parameters of a location ("a=1&b=2"), percent-decoded.
RouteParams queryOf(const QString& location);

}  // namespace kavru::shell
