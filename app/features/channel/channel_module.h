#pragma once

// Text channels: the state holder of one open text channel
// (`ChannelChatBloc`), made by `ChannelChats` over the program's history
// pages, socket and read positions.

#include "features/channel/channel_chat_bloc.h"

#include <memory>

namespace kavru {
class ServiceRegistry;
}  // namespace kavru

namespace kavru::channel {

// Makes the state holder of each channel screen as it opens.
class ChannelChats {
public:
    ChannelChats(ChannelHistory& history, ChannelSocket& socket, ChannelReading& reading, ChannelFiles& files,
                 SignedInDevice& device, Clock& clock, RandomSource& random)
        : history_(history),
          socket_(socket),
          reading_(reading),
          files_(files),
          device_(device),
          clock_(clock),
          random_(random) {}

    // `canManage`: the reader may manage the channel's messages.
    std::unique_ptr<ChannelChatBloc> open(QString channelId, QString serverId, bool canManage);

private:
    ChannelHistory& history_;
    ChannelSocket& socket_;
    ChannelReading& reading_;
    ChannelFiles& files_;
    SignedInDevice& device_;
    Clock& clock_;
    RandomSource& random_;
};

// `ChannelChats` and the ports it takes (over `ChannelApi`, `WsManager`,
// `SocketEvents`, `ServerPermissionsNudge`, `ReadPositionApi`,
// `CommunityUnreadStore`, `WindowStates`, `NotificationRouter`, `MediaStore`).
void registerChannel(ServiceRegistry& registry);

}  // namespace kavru::channel
