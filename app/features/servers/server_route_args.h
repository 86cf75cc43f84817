#pragma once

// What a server's screen needs to know before anything is loaded: which
// server, its name, the user's standing and permissions. The extra of a
// navigation to "/servers/{id}".

#include "core/community/server_list_state.h"

#include <QString>

#include <optional>

namespace kavru::servers {

struct ServerRouteArgs {
    QString serverId;
    QString serverName;
    ServerRole role = ServerRole::member;
    std::optional<Permissions> permissions;

    bool operator==(const ServerRouteArgs&) const = default;
};

inline ServerRouteArgs serverArgsOf(const community::ServerRow& row) {
    return ServerRouteArgs{row.id, row.name, row.role, row.permissions};
}

inline ServerRouteArgs serverArgsOfSummary(const ServerSummary& s) {
    return ServerRouteArgs{s.id, s.name, s.role, s.permissions};
}

}  // namespace kavru::servers
