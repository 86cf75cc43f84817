#include "core/notification/notification_module.h"

#include "base/random/random_source.h"
#include "base/channels/linked_messengers.h"
#include "base/registry/service_registry.h"
#include "base/time/clock.h"
#include "core/media/face_directory.h"
#include "core/network/account_api.h"
#include "core/notification/directory_member_faces.h"
#include "core/notification/voip_push_bridge.h"
#include "core/session/session_scope.h"
#include "core/network/api_client.h"
#include "core/network/channel_api.h"
#include "core/network/server_api.h"
#include "core/network/ws_manager.h"
#include "core/notification/call_notices.h"
#include "core/notification/notification_adapters.h"
#include "core/notification/notification_handler.h"
#include "core/settings/other_prefs.h"
#include "core/settings/token_storage.h"
#include "core/storage/app_database.h"
#include "core/storage/storage_paths.h"
#include "core/sync/outbound/message_sender.h"

namespace kavru::notification {

QCoro::Task<bool> ViewingFocus::onScreen(QString conversationOrChannelId, bool channel) {
    const bool shown = channel ? router_.isViewingChannel(conversationOrChannelId)
                               : router_.isViewingConversation(conversationOrChannelId);
    if (!shown) co_return false;
    const AppWindowState state = co_await window_.confirmedWindowState();
    co_return state == AppWindowState::focused;
}

QCoro::Task<> SessionNotificationSteps::stopSession() {
    messages_.endSession();
    co_await service_.stopSession();
}

QCoro::Task<> SessionNotificationSteps::clearTokenForLogout(bool tellServer) {
    messages_.endSession();
    co_await service_.clearTokenForLogout(tellServer);
}

void registerNotifications(ServiceRegistry& registry, TextsFn texts, const KavruMessenger* host) {
    using storage::AppDatabase;
    registry.registerLazySingleton<MemberFaces>(
        [](ServiceRegistry& r) { return std::make_unique<DirectoryMemberFaces>(r.get<media::FaceDirectory>()); });
    registry.registerLazySingleton<NotificationLevelApi>(
        [](ServiceRegistry& r) { return std::make_unique<NotificationLevelApi>(r.shared<ApiClient>()); });
    registry.registerLazySingleton<ApiCommunityDirectory>([](ServiceRegistry& r) {
        return std::make_unique<ApiCommunityDirectory>(r.get<ServerApi>(), r.get<NotificationLevelApi>());
    });
    registry.registerAlias<CommunityDirectory, ApiCommunityDirectory>();
    registry.registerLazySingleton<WsNotificationSocket>([](ServiceRegistry& r) {
        return std::make_unique<WsNotificationSocket>(r.get<WsManager>(), r.get<SocketEvents>());
    });
    registry.registerLazySingleton<PipelineSendPort>(
        [](ServiceRegistry& r) { return std::make_unique<PipelineSendPort>(r.get<sync::MessageSender>()); });

    registry.registerLazySingleton<NotificationRouter>([](ServiceRegistry& r) {
        return std::make_unique<NotificationRouter>(r.get<AppNavigator>(), r.get<ContentPanes>());
    });
    registry.registerLazySingleton<ViewingFocus>([](ServiceRegistry& r) {
        return std::make_unique<ViewingFocus>(r.get<NotificationRouter>(), r.get<WindowFocus>());
    });
    registry.registerAlias<sync::ConversationFocus, ViewingFocus>();

    registry.registerLazySingleton<DesktopMissedCallNotice>([texts](ServiceRegistry& r) {
        return std::make_unique<DesktopMissedCallNotice>(texts, r.get<platform::NotificationFacility>());
    });
    registry.registerLazySingleton<DesktopWsMessageNotifier>([texts](ServiceRegistry& r) {
        TokenStorage& tokens = r.get<TokenStorage>();
        return std::make_unique<DesktopWsMessageNotifier>(MessageNotifierDeps{
            texts, r.get<platform::NotificationFacility>(), r.get<AppDatabase>(), r.get<SignedInDevice>(),
            r.get<NotificationPreviewToggleService>(), r.get<ReadReceiptToggleService>(), r.get<PipelineSendPort>(),
            r.get<WsNotificationSocket>(), RandomSource::system(), [&tokens] { return tokens.sessionGeneration(); },
            storage::avatarCacheRoot()});
    });
    registry.registerLazySingleton<DesktopChannelNotificationListener>([texts](ServiceRegistry& r) {
        return std::make_unique<DesktopChannelNotificationListener>(ChannelListenerDeps{
            texts, r.get<platform::NotificationFacility>(), r.get<WsNotificationSocket>(), r.get<SignedInDevice>(),
            r.get<CommunityDirectory>(), r.get<AppDatabase>(), r.get<NotificationPreviewToggleService>(),
            r.get<NotificationRouter>(), r.get<WindowFocus>(), r.get<MemberFaces>(), RandomSource::system(),
            storage::avatarCacheRoot()});
    });
    registry.get<session::SessionParts>().add({QStringLiteral("channels"), 30, 20, true,
                                               session::sessionHandle<DesktopChannelNotificationListener>(registry)});
    registry.registerAlias<sync::ConversationNotices, DesktopWsMessageNotifier>();
    registry.registerAlias<sync::SecretChannelNotices, DesktopChannelNotificationListener>();
    registry.registerLazySingleton<DesktopFriendNotifier>([texts](ServiceRegistry& r) {
        return std::make_unique<DesktopFriendNotifier>(texts, r.get<platform::NotificationFacility>(),
                                                       r.get<WindowFocus>(), r.get<AppDatabase>(),
                                                       storage::avatarCacheRoot());
    });
    registry.registerAlias<sync::FriendRequestNotices, DesktopFriendNotifier>();
    registry.registerLazySingleton<CallDoorbell>([texts](ServiceRegistry& r) {
        return std::make_unique<DesktopCallDoorbell>(texts, r.get<platform::NotificationFacility>(),
                                                     r.get<AppDatabase>(), storage::avatarCacheRoot());
    });

    registry.registerLazySingleton<ChannelTargets>(
        [](ServiceRegistry& r) { return std::make_unique<ChannelTargets>(r.get<CommunityDirectory>()); });
    registry.registerLazySingleton<NotificationHandler>([texts](ServiceRegistry& r) {
        return std::make_unique<NotificationHandler>(
            texts, r.get<platform::NotificationFacility>(), r.get<NotificationRouter>(), r.get<WindowRaiser>(),
            r.get<DesktopWsMessageNotifier>(), r.get<DesktopChannelNotificationListener>(), r.get<ChannelTargets>());
    });
    registry.registerLazySingleton<NotificationService>(
        [](ServiceRegistry& r) { return std::make_unique<NotificationService>(r.get<NotificationHandler>()); });
    registry.registerLazySingleton<SessionNotificationSteps>([](ServiceRegistry& r) {
        return std::make_unique<SessionNotificationSteps>(r.get<NotificationService>(),
                                                          r.get<DesktopWsMessageNotifier>());
    });
    registry.registerAlias<session::SessionNotifications, SessionNotificationSteps>();

    // The host offers no call-push channel on this system: the bridge's
    // calls find no native side and complete quietly, and its lasting work
    // is forgetting the call-push token at sign-out. Composed without a host
    // (tests), it talks to an end whose other side handles nothing, which
    // answers the same.
    registry.registerLazySingleton<LinkedMessengers>([] { return std::make_unique<LinkedMessengers>(); },
                                                     "unanswered host");
    registry.registerLazySingleton<SessionVoipPushAccount>([](ServiceRegistry& r) {
        return std::make_unique<SessionVoipPushAccount>(r.get<TokenStorage>(), r.get<DeviceApi>());
    });
    registry.registerLazySingleton<VoipPushBridge>([host](ServiceRegistry& r) {
        const KavruMessenger* messenger = host ? host : r.get<LinkedMessengers>("unanswered host").app();
        return std::make_unique<VoipPushBridge>(messenger, r.get<SessionVoipPushAccount>(), r.get<Clock>());
    });
    registry.registerAlias<session::SessionRing, VoipPushBridge>();
}

}  // namespace kavru::notification
