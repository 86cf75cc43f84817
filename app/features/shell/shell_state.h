#pragma once

#include "features/shell/shell_ports.h"

#include <QString>

#include <optional>
#include <vector>

namespace kavru::shell {

// What the signed-in shell shows around its four destinations.
struct ShellState {
    // The current destination: 0 chats, 1 friends, 2 servers, 3 settings.
    int branch = 0;
    int chatsBadge = 0;
    int friendsBadge = 0;
    int serversBadge = 0;
    // Nothing while not signed in ("Signing in").
    std::optional<QString> accountLabel;
    // The signed-in user, for the own picture.
    QString userId;
    // The rail's server strip exists only with a server list and workspace.
    bool showsServers = false;
    // The tiles, empty while the list is not ready.
    std::vector<ShellServer> servers;
    QString selectedServerId;

    bool operator==(const ShellState&) const = default;
};

}  // namespace kavru::shell
