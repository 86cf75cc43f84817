#pragma once

// The workspace's channel lists over the community's channel list holder:
// one holder per opened server, its ready rows shown in list order.

#include "core/community/server_channels_bloc.h"
#include "features/servers/server_channels_port.h"

#include <QVariantMap>

namespace kavru::community {
class CommunityUnreadStore;
}

namespace kavru::servers {

// The rows a ready state shows.
ServerChannelsView serverChannelsViewOf(const community::ServerChannelsState& state);

// The kind a view names ("text", "voice", "secret"), or none.
std::optional<ChannelKind> channelKindNamed(const QString& name);

// For the views: whether `list` makes new channels of the kind named by
// their own form, and that form with its dialog as {form, dialog} (the
// form owned by the view from then on; empty without one).
bool listCreatesChannel(const ServerChannelList* list, const QString& kind);
QVariantMap listChannelCreation(ServerChannelList* list, const QString& kind);

class BlocServerChannelLists final : public ServerChannelLists {
public:
    // Every reference must outlive the lists and every list opened.
    BlocServerChannelLists(community::ServerChannelsPorts& ports, storage::AppDatabase& db,
                           community::CommunityUnreadStore& unread, social::ServerPermissionsNudge& nudge,
                           ChannelListViews& views, ChannelCreations& creations);
    std::unique_ptr<ServerChannelList> open(const ServerRouteArgs& server) override;

private:
    community::ServerChannelsPorts& ports_;
    storage::AppDatabase& db_;
    community::CommunityUnreadStore& unread_;
    social::ServerPermissionsNudge& nudge_;
    ChannelListViews& views_;
    ChannelCreations& creations_;
};

}  // namespace kavru::servers
