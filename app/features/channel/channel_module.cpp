#include "features/channel/channel_module.h"

#include "base/registry/service_registry.h"
#include "features/channel/channel_adapters.h"

namespace kavru::channel {

std::unique_ptr<ChannelChatBloc> ChannelChats::open(QString channelId, QString serverId, bool canManage) {
    return std::make_unique<ChannelChatBloc>(history_, socket_, reading_, files_, device_, clock_, random_,
                                             std::move(channelId), std::move(serverId), canManage);
}

void registerChannel(ServiceRegistry& registry) {
    registry.registerLazySingleton<ApiChannelHistory>(
        [](ServiceRegistry& r) { return std::make_unique<ApiChannelHistory>(r.get<ChannelApi>()); });
    registry.registerLazySingleton<WsChannelSocket>([](ServiceRegistry& r) {
        return std::make_unique<WsChannelSocket>(r.get<WsManager>(), r.get<SocketEvents>(),
                                                 r.get<social::ServerPermissionsNudge>());
    });
    registry.registerLazySingleton<AppChannelReading>([](ServiceRegistry& r) {
        return std::make_unique<AppChannelReading>(r.get<social::WindowStates>(),
                                                   r.get<notification::NotificationRouter>(),
                                                   r.get<community::CommunityUnreadStore>(), r.get<ReadPositionApi>());
    });
    registry.registerLazySingleton<StoreChannelFiles>(
        [](ServiceRegistry& r) { return std::make_unique<StoreChannelFiles>(r.get<media::MediaStore>()); });
    registry.registerLazySingleton<ChannelChats>([](ServiceRegistry& r) {
        return std::make_unique<ChannelChats>(r.get<ApiChannelHistory>(), r.get<WsChannelSocket>(),
                                              r.get<AppChannelReading>(), r.get<StoreChannelFiles>(),
                                              r.get<TokenStorage>(), r.get<Clock>(), RandomSource::system());
    });
}

}  // namespace kavru::channel
