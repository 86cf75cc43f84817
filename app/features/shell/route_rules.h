#pragma once

// The rules every navigation passes through: which locations need a
// signed-in user, where the sign-in redirect sends a location, and which
// locations the signed-in shell draws itself.

#include <QString>

#include <optional>

namespace kavru::shell {

// The path of a location: everything before "?" or "#"; an empty path is "/".
QString pathOf(const QString& location);

// "/auth" and everything under "/auth/".
bool isAuthLocation(const QString& path);

// "/home" exactly, and every path that starts with "/friends", "/servers",
// "/chat", "/group", "/settings", "/profile" or "/voice" (plain text
// prefixes: "/serversx" is protected too).
bool isProtectedLocation(const QString& path);

// Where the sign-in redirect sends `location` (its query is ignored), or
// nothing to stay. `signedIn`: the session is authenticated (signing out
// or not); `initial`: the stored session has not been examined yet.
std::optional<QString> authRedirect(bool signedIn, const QString& location, bool initial);

// The four branch roots, or a server's own location ("/servers/<id>",
// the id neither "create" nor "join").
bool isShellLocation(const QString& location);

}  // namespace kavru::shell
