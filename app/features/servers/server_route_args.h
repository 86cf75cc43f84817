#pragma once

// What a server's or a channel's screen needs to know before anything is
// loaded: which server (and channel), its name, the user's standing and
// permissions. The extras of navigations to "/servers/{id}" and to its
// channels, also built by the desktop workspace and the voice screens.

#include "core/community/server_list_state.h"

#include <QHash>
#include <QString>

#include <optional>

namespace kavru::community {
class ServerMembersBloc;
}

namespace kavru::servers {

struct ServerRouteArgs {
    QString serverId;
    QString serverName;
    ServerRole role = ServerRole::member;
    // Compared by content, so the order the service listed them in is moot.
    std::optional<Permissions> permissions;

    bool operator==(const ServerRouteArgs&) const = default;
};

inline ServerRouteArgs serverArgsOf(const community::ServerRow& row) {
    return ServerRouteArgs{row.id, row.name, row.role, row.permissions};
}

inline ServerRouteArgs serverArgsOfSummary(const ServerSummary& s) {
    return ServerRouteArgs{s.id, s.name, s.role, s.permissions};
}

inline size_t qHash(const ServerRouteArgs& a, size_t seed = 0) {
    return qHashMulti(seed, a.serverId, a.serverName, int(a.role), a.permissions ? a.permissions->hash() + 1 : 0);
}

// One channel of a server. `serverName` is absent when the opener does not
// know it (the server screen's channel permissions route).
struct ChannelRouteArgs {
    QString serverId;
    QString channelId;
    QString channelName;
    std::optional<QString> serverName;
    ServerRole role = ServerRole::member;
    ChannelKind kind = ChannelKind::text;
    // The user's effective permissions in this channel.
    std::optional<Permissions> permissions;

    bool operator==(const ChannelRouteArgs&) const = default;

    // The same arguments under another channel name.
    ChannelRouteArgs withChannelName(const QString& name) const {
        ChannelRouteArgs out = *this;
        out.channelName = name;
        return out;
    }
    bool mayManageMessages() const { return permits(permissions, Permission::manageMessages); }
};

inline size_t qHash(const ChannelRouteArgs& a, size_t seed = 0) {
    return qHashMulti(seed, a.serverId, a.channelId, a.channelName, int(a.role), int(a.kind),
                      a.permissions ? a.permissions->hash() + 1 : 0, a.serverName.value_or(QString()),
                      a.serverName.has_value());
}

// How the server screen opens a text or secret channel: the channel and the
// screen's members holder, which the channel screen shares instead of
// loading its own.
struct ChannelPush {
    ChannelRouteArgs channel;
    community::ServerMembersBloc* members = nullptr;
};

// The voice channel a member is in, handed to that member's card.
struct TargetVoiceChannel {
    QString channelId;
    QString channelName;
    bool operator==(const TargetVoiceChannel&) const = default;
};

}  // namespace kavru::servers
