#include "core/sync/sync_module.h"

#include "base/random/random_source.h"
#include "core/sync/outbound/attachment_sends.h"
#include "base/registry/service_registry.h"
#include "base/time/clock.h"
#include "core/community/community_adapters.h"
#include "core/community/community_unread.h"
#include "core/community/community_unread_sync.h"
#include "core/community/secret_notices.h"
#include "core/crypto/chat_crypto.h"
#include "core/crypto/device_key_manager.h"
#include "core/crypto/sender_key_crypto.h"
#include "core/crypto/sender_key_manager.h"
#include "core/messages/change_notes.h"
#include "core/messages/message_scope.h"
#include "core/network/channel_api.h"
#include "core/network/conversation_api.h"
#include "core/network/friend_api.h"
#include "core/network/server_api.h"
#include "core/network/socket_events.h"
#include "core/network/user_api.h"
#include "core/network/ws_manager.h"
#include "core/session/session_scope.h"
#include "core/settings/draft_store.h"
#include "core/settings/other_prefs.h"
#include "core/settings/token_storage.h"
#include "core/social/block_list.h"
#include "core/social/friends_sync.h"
#include "core/social/presence_stores.h"
#include "core/social/presence_sync.h"
#include "core/social/social_adapters.h"
#include "core/storage/app_database.h"
#include "core/sync/devices/crypto_sightings.h"
#include "core/sync/devices/device_sightings.h"
#include "core/sync/inbound/conversation_event_handler.h"
#include "core/sync/inbound/crypto_intake_opener.h"
#include "core/sync/inbound/inbound_processor.h"
#include "core/sync/inbound/message_router.h"
#include "core/sync/inbound/route_handlers.h"
#include "core/sync/outbound/change_sender.h"
#include "core/sync/outbound/message_sender.h"
#include "core/sync/outbound/outbox_keys.h"
#include "core/sync/outbound/outbox_manager.h"
#include "core/sync/outbound/outbox_store_db.h"
#include "core/sync/outbound/sealing_enqueue.h"
#include "core/sync/outbound/send_context.h"
#include "core/sync/outbound/upload_resumer.h"
#include "core/sync/outbound/ws_outbox_socket.h"
#include "core/sync/server_clock.h"

namespace kavru::sync {
namespace {

using storage::AppDatabase;

// A lazy singleton of `T` that is also a part of the signed-in scope under
// `step`, at its places in the start and stop orders (untimed).
template <class T, class Make>
void registerSessionService(ServiceRegistry& registry, const char* step, int startPlace, int stopPlace, Make make) {
    registry.registerLazySingleton<T>(std::move(make));
    registry.get<session::SessionParts>().add(
        {QString::fromLatin1(step), startPlace, stopPlace, false, session::sessionHandle<T>(registry)});
}

void registerDevices(ServiceRegistry& registry) {
    registry.registerLazySingleton<messages::MessageScopeResolver>(
        [](ServiceRegistry& r) { return std::make_unique<messages::MessageScopeResolver>(r.get<AppDatabase>()); });
    registry.registerLazySingleton<ScopeKinds>(
        [](ServiceRegistry& r) { return std::make_unique<ScopeKinds>(r.get<messages::MessageScopeResolver>()); });
    registry.registerAlias<crypto::ScopeResolver, ScopeKinds>();
    registry.registerLazySingleton<NewDeviceWatch>([](ServiceRegistry& r) {
        TokenStorage& tokens = r.get<TokenStorage>();
        return std::make_unique<NewDeviceWatch>(
            r.get<AppDatabase>(), [&tokens] { return tokens.getUserId(); }, r.get<Clock>());
    });
    registry.registerLazySingleton<CryptoDeviceSightings>(
        [](ServiceRegistry& r) { return std::make_unique<CryptoDeviceSightings>(r.get<NewDeviceWatch>()); });
    registry.registerAlias<crypto::DeviceSightings, CryptoDeviceSightings>();
    registry.registerLazySingleton<ServerClockAlign>(
        [](ServiceRegistry& r) { return std::make_unique<ServerClockAlign>(r.get<Clock>()); });
    registry.registerAlias<ServerTime, ServerClockAlign>();
}

void registerOutbound(ServiceRegistry& registry) {
    registry.registerLazySingleton<DatabaseOutboxStore>(
        [](ServiceRegistry& r) { return std::make_unique<DatabaseOutboxStore>(r.get<AppDatabase>()); });
    registry.registerLazySingleton<WsOutboxSocket>(
        [](ServiceRegistry& r) { return std::make_unique<WsOutboxSocket>(r.get<WsManager>(), r.get<SocketEvents>()); });
    registry.registerLazySingleton<CryptoOutboxKeys>([](ServiceRegistry& r) {
        return std::make_unique<CryptoOutboxKeys>(r.get<AppDatabase>(), r.get<crypto::ChatCrypto>(),
                                                  r.get<crypto::SenderKeyManager>());
    });
    registerSessionService<OutboxManager>(registry, "outbox", 40, 40, [](ServiceRegistry& r) {
        return std::make_unique<OutboxManager>(r.get<DatabaseOutboxStore>(), r.get<WsOutboxSocket>(),
                                               r.get<CryptoOutboxKeys>(), r.get<Clock>());
    });
    registry.registerLazySingleton<SealingEnqueue>([](ServiceRegistry& r) {
        return std::make_unique<SealingEnqueue>(r.get<crypto::ChatCrypto>(), r.get<crypto::SenderKeyCrypto>(),
                                                r.get<OutboxManager>(), r.get<ServerTime>());
    });
    registry.registerLazySingleton<messages::ChangeNotes>([](ServiceRegistry& r) {
        return std::make_unique<messages::ChangeNotes>(r.get<AppDatabase>(), r.get<messages::MediaFileRemover>(),
                                                       r.get<Clock>());
    });
    registry.registerLazySingleton<SendPipelineContext>([](ServiceRegistry& r) {
        return std::make_unique<SendPipelineContext>(SendCollaborators{
            r.get<TokenStorage>(), r.get<AppDatabase>(), r.get<ScopeKinds>(), r.get<crypto::SenderKeyManager>(),
            r.get<DeletedAccounts>(), r.get<SealingEnqueue>(), r.get<messages::ChangeNotes>(), RandomSource::system()});
    });
    registry.registerLazySingleton<MessageSender>(
        [](ServiceRegistry& r) { return std::make_unique<MessageSender>(r.get<SendPipelineContext>()); });
    registry.registerLazySingleton<MessageChangeSender>(
        [](ServiceRegistry& r) { return std::make_unique<MessageChangeSender>(r.get<SendPipelineContext>()); });
    // Attachments travel on the same pipeline, through the media area's ports.
    registry.registerLazySingleton<AttachmentMessageSender>([](ServiceRegistry& r) {
        return std::make_unique<AttachmentMessageSender>(r.get<SendPipelineContext>(), r.get<AttachmentPorts>());
    });
    registerSessionService<AttachmentUploadResumer>(registry, "uploads", 90, 50, [](ServiceRegistry& r) {
        return std::make_unique<AttachmentUploadResumer>(r.get<UploadResumePorts>());
    });
}

void registerSocial(ServiceRegistry& registry) {
    registry.registerLazySingleton<social::BlockList>([](ServiceRegistry& r) {
        return std::make_unique<social::BlockList>(r.get<AppDatabase>(), r.get<kavru::BlockApi>(), r.get<Clock>());
    });
    registry.registerLazySingleton<social::ApiFriendsSyncPorts>([](ServiceRegistry& r) {
        return std::make_unique<social::ApiFriendsSyncPorts>(r.get<WsManager>(), r.get<FriendApi>(), r.get<UserApi>(),
                                                             r.get<TokenStorage>(), r.get<social::FriendFaces>());
    });
    registerSessionService<social::FriendsSyncManager>(registry, "friends", 50, 60, [](ServiceRegistry& r) {
        return std::make_unique<social::FriendsSyncManager>(r.get<AppDatabase>(), r.get<social::ApiFriendsSyncPorts>(),
                                                            r.get<social::BlockList>());
    });
    registry.registerLazySingleton<social::FriendPresenceStore>(
        [] { return std::make_unique<social::FriendPresenceStore>(); });
    registry.registerLazySingleton<social::VoicePresenceStore>(
        [] { return std::make_unique<social::VoicePresenceStore>(); });
    registry.registerLazySingleton<social::WsPresencePorts>([](ServiceRegistry& r) {
        return std::make_unique<social::WsPresencePorts>(r.get<WsManager>(), r.get<social::WindowStates>());
    });
    registerSessionService<social::PresenceReporter>(registry, "own presence", 80, 90, [](ServiceRegistry& r) {
        return std::make_unique<social::PresenceReporter>(r.get<social::WsPresencePorts>());
    });
    registerSessionService<social::FriendPresenceSync>(registry, "presence", 60, 70, [](ServiceRegistry& r) {
        return std::make_unique<social::FriendPresenceSync>(r.get<social::WsPresencePorts>(),
                                                            r.get<social::FriendPresenceStore>());
    });
}

void registerCommunity(ServiceRegistry& registry) {
    registry.registerLazySingleton<community::ApiSecretNoticePorts>([](ServiceRegistry& r) {
        return std::make_unique<community::ApiSecretNoticePorts>(
            r.get<AppDatabase>(), r.get<SessionTokens>(), r.get<crypto::SenderKeyManager>(), r.get<ServerApi>(),
            r.get<UserApi>(), r.get<DraftStore>(), r.get<community::ChannelMedia>());
    });
    registry.registerLazySingleton<community::SecretNotices>([](ServiceRegistry& r) {
        return std::make_unique<community::SecretNotices>(r.get<AppDatabase>(),
                                                          r.get<community::ApiSecretNoticePorts>(), r.get<Clock>());
    });
    registry.registerLazySingleton<community::CommunityUnreadStore>(
        [] { return std::make_unique<community::CommunityUnreadStore>(); });
    registry.registerLazySingleton<social::ServerPermissionsNudge>(
        [] { return std::make_unique<social::ServerPermissionsNudge>(); });
    registry.registerLazySingleton<community::ApiCommunityUnreadPorts>([](ServiceRegistry& r) {
        return std::make_unique<community::ApiCommunityUnreadPorts>(
            r.get<WsManager>(), r.get<SocketEvents>(), r.get<ServerApi>(), r.get<ReadPositionApi>(),
            r.get<ChannelApi>(), r.get<SessionTokens>(), r.get<social::WindowStates>(),
            r.get<community::ServerScreens>());
    });
    registerSessionService<community::CommunityUnreadSync>(registry, "unread", 70, 80, [](ServiceRegistry& r) {
        return std::make_unique<community::CommunityUnreadSync>(r.get<community::CommunityUnreadStore>(),
                                                                r.get<community::ApiCommunityUnreadPorts>());
    });
}

void registerInbound(ServiceRegistry& registry) {
    registry.registerLazySingleton<CryptoIntakeOpener>([](ServiceRegistry& r) {
        return std::make_unique<CryptoIntakeOpener>(r.get<crypto::ChatCrypto>(), r.get<crypto::SenderKeyCrypto>());
    });
    registry.registerLazySingleton<InboundMessageProcessor>([](ServiceRegistry& r) {
        return std::make_unique<InboundMessageProcessor>(r.get<AppDatabase>(), r.get<CryptoIntakeOpener>(),
                                                         r.get<messages::MediaFileRemover>(), r.get<Clock>());
    });
    registry.registerLazySingleton<ApiConversationEventPorts>([](ServiceRegistry& r) {
        return std::make_unique<ApiConversationEventPorts>(r.get<ConversationApi>(), r.get<TokenStorage>(),
                                                           r.get<crypto::SenderKeyManager>(), r.get<FaceUpdates>());
    });
    registry.registerLazySingleton<ConversationEventHandler>([](ServiceRegistry& r) {
        return std::make_unique<ConversationEventHandler>(r.get<AppDatabase>(), r.get<ApiConversationEventPorts>(),
                                                          r.get<Clock>());
    });

    registry.registerLazySingleton<WsRouterSocket>(
        [](ServiceRegistry& r) { return std::make_unique<WsRouterSocket>(r.get<WsManager>()); });
    registry.registerLazySingleton<InboundMessageRoutes>([](ServiceRegistry& r) {
        return std::make_unique<InboundMessageRoutes>(r.get<TokenStorage>(), r.get<ConversationFocus>(),
                                                      r.get<FaceUpdates>(), r.get<social::BlockList>());
    });
    registry.registerLazySingleton<StoredReceiptRoutes>([](ServiceRegistry& r) {
        return std::make_unique<StoredReceiptRoutes>(r.get<TokenStorage>(), r.get<ReadReceiptToggleService>(),
                                                     r.get<AppDatabase>());
    });
    registry.registerLazySingleton<DeviceFriendRouteHandler>([](ServiceRegistry& r) {
        return std::make_unique<DeviceFriendRouteHandler>(DeviceFriendCollaborators{
            r.get<TokenStorage>(), r.get<AppDatabase>(), r.get<crypto::PreKeyTopUp>(), r.get<crypto::ChatCrypto>(),
            r.get<crypto::SenderKeyManager>(), r.get<messages::MessageScopeResolver>(), r.get<NewDeviceWatch>(),
            r.get<social::FriendsSyncManager>(), r.get<social::BlockList>(), r.get<social::FriendPresenceStore>(),
            r.get<FaceUpdates>(), r.get<FriendRequestNotices>()});
    });
    registry.registerLazySingleton<PresenceStoreRoutes>([](ServiceRegistry& r) {
        return std::make_unique<PresenceStoreRoutes>(r.get<social::FriendPresenceStore>(),
                                                     r.get<social::VoicePresenceStore>(), r.get<FaceUpdates>());
    });
    registry.registerLazySingleton<CommunityRouteHandler>([](ServiceRegistry& r) {
        return std::make_unique<CommunityRouteHandler>(r.get<community::SecretNotices>(),
                                                       r.get<community::ApiSecretNoticePorts>(),
                                                       r.get<social::ServerPermissionsNudge>());
    });
    registry.registerLazySingleton<MessageRouter>([](ServiceRegistry& r) {
        RouteHandlers handlers{
            r.get<InboundMessageRoutes>(),     r.get<InboundMessageProcessor>(), r.get<ConversationNotices>(),
            r.get<SecretChannelNotices>(),     r.get<StoredReceiptRoutes>(),     r.get<ConversationEventHandler>(),
            r.get<DeviceFriendRouteHandler>(), r.get<PresenceStoreRoutes>(),     r.get<CommunityRouteHandler>()};
        return std::make_unique<MessageRouter>(r.get<WsRouterSocket>(), r.get<SocketEvents>(), handlers,
                                               r.get<ServerClockAlign>(), r.get<Clock>());
    });
    // Started right after the socket, awaited and timed.
    registry.get<session::SessionParts>().add(
        {QStringLiteral("router"), 20, 10, true, session::sessionHandle<MessageRouter>(registry)});
}

}  // namespace

void registerSync(ServiceRegistry& registry) {
    registerDevices(registry);
    registerOutbound(registry);
    registerSocial(registry);
    registerCommunity(registry);
    registerInbound(registry);
}

}  // namespace kavru::sync
