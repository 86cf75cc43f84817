#pragma once

// One server's channel list as the server screen and the workspace show it:
// the rows with their unread facts, the server's roles, the channels that
// left the list in the sync that produced the state, and the last failure.

#include "core/community/failure_text.h"
#include "core/network/permissions.h"
#include "core/network/server_api.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace kavru::community {

struct ServerChannelRow {
    QString id;
    ChannelKind kind = ChannelKind::text;
    QString name;
    std::optional<ReaderList> readers;  // secret channels only
    std::optional<Permissions> permissions;
    // A text channel: 1 with unread messages (a dot); a secret channel: its
    // stored count; a voice channel: always 0.
    int64_t unread = 0;
    int64_t mentions = 0;
    // The effective level is "never"; only looked up for unread rows.
    bool silenced = false;

    bool operator==(const ServerChannelRow&) const = default;
};

struct ServerChannelsInitial {};
// A load began and nothing can be shown yet.
struct ServerChannelsLoading {};
struct ServerChannelsReady {
    std::vector<ServerChannelRow> rows;
    std::vector<Role> roles;
    // The channels that left the list in the sync that made this state.
    QSet<QString> dropped;
    std::optional<FailureText> error;
};

// No value equality: every emission is a new state.
using ServerChannelsState = std::variant<ServerChannelsInitial, ServerChannelsLoading, ServerChannelsReady>;

struct ServerChannelsLoadRequested {};
struct ServerChannelsRefreshRequested {};
struct ServerChannelsPermissionsNudged {};
struct ServerChannelCreateRequested {
    ChannelKind kind = ChannelKind::text;
    QString name;
    QStringList readerIds;
};
struct ServerChannelRenameRequested {
    QString channelId;
    QString name;
};
struct ServerChannelDeleteRequested {
    QString channelId;
};
struct ServerChannelsReorderRequested {
    QStringList channelIds;  // every channel, in the new order
};
// Sent by the holder itself when unread facts or levels changed.
struct ServerChannelsUnreadChanged {};

using ServerChannelsEvent =
    std::variant<ServerChannelsLoadRequested, ServerChannelsRefreshRequested, ServerChannelsPermissionsNudged,
                 ServerChannelCreateRequested, ServerChannelRenameRequested, ServerChannelDeleteRequested,
                 ServerChannelsReorderRequested, ServerChannelsUnreadChanged>;

}  // namespace kavru::community
