#pragma once

// The message sync engine as the service registry builds it for one
// account: the encryption layer over the local database, the device
// sightings, the outbox with its socket and keys, the send pipeline and the
// change sender, the inbound intake, the message router with every port it
// calls, the block list, friends sync, presence, secret-channel reader
// notices, server-channel unread counts and the permissions nudge.
//
// What belongs to areas built beside the engine (notifications, the picture
// directory, the window focus, calls and voice rooms, server screens, the
// media store) is reached through `SyncHandOffs`, whose defaults do nothing;
// those areas override it.
//
// Start and stop follow the signed-in sequence: the router, the socket, the
// outbox, friends, presence and the unread counts; stop in the reverse
// order. The same instance serves every sign-in of the process; it is
// destroyed only when no background step may still run (after the event
// loop ended), though steps that resume later find their owners gone and
// stop.

#include "base/time/clock.h"
#include "core/crypto/adapters/crypto_module.h"
#include "core/network/api_client.h"
#include "core/network/channel_api.h"
#include "core/network/server_api.h"
#include "core/network/conversation_api.h"
#include "core/network/friend_api.h"
#include "core/network/user_api.h"
#include "core/network/ws_manager.h"
#include "core/settings/draft_store.h"
#include "core/settings/keychain_secrets.h"
#include "core/settings/token_storage.h"
#include "core/social/block_list.h"
#include "core/sync/outbound/change_sender.h"
#include "core/sync/inbound/conversation_event_handler.h"
#include "core/messages/change_notes.h"
#include "core/community/community_unread.h"
#include "core/community/community_unread_sync.h"
#include "core/sync/inbound/crypto_intake_opener.h"
#include "core/sync/devices/device_sightings.h"
#include "core/social/friends_sync.h"
#include "core/sync/inbound/inbound_processor.h"
#include "core/sync/inbound/message_router.h"
#include "core/messages/message_scope.h"
#include "core/sync/outbound/message_sender.h"
#include "core/sync/outbound/outbox_keys.h"
#include "core/sync/outbound/outbox_manager.h"
#include "core/sync/outbound/outbox_store_db.h"
#include "core/social/presence_sync.h"
#include "core/social/presence_stores.h"
#include "core/sync/outbound/sealing_enqueue.h"
#include "core/community/secret_notices.h"
#include "core/sync/server_clock.h"
#include "core/community/community_adapters.h"
#include "core/sync/outbound/ws_outbox_socket.h"

#include <QCoroTask>

#include <map>
#include <memory>
#include <string>

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::sync {

// The engine's calls into the areas around it. Every default is harmless.
class SyncHandOffs : public MediaFileRemover {
public:
    ~SyncHandOffs() override = default;
    // Whether the conversation or channel is on screen in the focused window.
    virtual QCoro::Task<bool> onScreen(QString, bool /*channel*/) { co_return false; }
    virtual WindowState windowState() const { return WindowState::focused; }
    virtual Subscription onWindowState(std::function<void(WindowState)>) { return {}; }
    // Notifications.
    virtual QCoro::Task<void> notifyStored(InboundMessageStored) { co_return; }
    virtual QCoro::Task<void> notifyChanged(QString /*conversationId*/, bool /*alert*/) { co_return; }
    virtual QCoro::Task<void> notifySecret(SecretStoredMessage) { co_return; }
    virtual QCoro::Task<void> secretChanged(QString) { co_return; }
    // The picture directory.
    virtual QCoro::Task<void> applyIdentity(UserIdentityUpsert) { co_return; }
    virtual QCoro::Task<void> upsertMembers(std::vector<ConversationMember>) { co_return; }
    virtual QCoro::Task<void> upsertStamped(FaceKind, QString /*ownerId*/, std::optional<QString> /*stamp*/) {
        co_return;
    }
    // The people of a friends refresh (unless written since the given count),
    // the directory's write count, and the own profile just read.
    virtual int64_t directoryWriteCount() { return 0; }
    virtual QCoro::Task<void> recordPeople(std::vector<FriendEntry>, int64_t) { co_return; }
    virtual QCoro::Task<void> ownProfileRead(UserProfile) { co_return; }
    virtual QCoro::Task<void> markDeleted(QString) { co_return; }
    virtual QCoro::Task<bool> knownDeleted(QString) { co_return false; }
    virtual QCoro::Task<bool> askDeleted(QString) { co_return false; }
    // Server screens: whether one caches the server's secret channels; a
    // channel being on screen in the focused window; the media of channels.
    virtual QCoro::Task<bool> cachesSecretChannelsOf(QString) { co_return false; }
    virtual bool viewingChannel(const QString&) { return false; }
    virtual QCoro::Task<void> removeChannelMedia(QString) { co_return; }
    virtual QCoro::Task<void> pruneChannelMedia(QSet<QString>) { co_return; }
    // Calls and voice rooms.
    virtual void callOrVoice(RouterRoute, const QString&, const Json&) {}
    // Preferences.
    virtual bool readReceiptsOn() { return true; }
    // The media store.
    QCoro::Task<void> removeFile(QString, MediaOwner) override { co_return; }
};

struct SyncModuleDeps {
    storage::AppDatabase& db;
    kavru::SecretsStore& secrets;
    TokenStorage& tokens;
    std::shared_ptr<SessionTokens> sessionTokens;
    std::shared_ptr<ApiClient> api;
    WsManager& ws;
    Clock& clock;
    SyncHandOffs* handOffs = nullptr;  // none: the defaults
    DraftStore* drafts = nullptr;      // none: the module's own
};

class SyncModule {
public:
    explicit SyncModule(SyncModuleDeps deps);
    ~SyncModule();
    SyncModule(const SyncModule&) = delete;
    SyncModule& operator=(const SyncModule&) = delete;

    // The signed-in start: prekey top-up, socket, router, outbox, friends,
    // presence. Stop undoes it in reverse; both may be called again.
    QCoro::Task<void> start();
    QCoro::Task<void> stop();
    bool started() const { return started_; }

    // The signed-in device's keys: a new identity and weekly pair for a
    // registration or sign-in (before the service is called), and their
    // acceptance once the service took them.
    QCoro::Task<std::pair<kavru::IdentityKey, kavru::WeeklyPrekeys>> newDeviceKeys();
    QCoro::Task<void> deviceKeysAccepted(kavru::WeeklyPrekeys weekly);

    // Text sends, changes, and the reading side.
    MessageSender& pipeline() { return *sender_; }
    MessageChangeSender& changes() { return *changeSender_; }
    OutboxManager& outbox() { return *outbox_; }
    MessageRouter& router() { return *router_; }
    InboundMessageProcessor& intake() { return *processor_; }
    MessageScopeResolver& scopes() { return *scopes_; }
    ServerClockAlign& serverClock() { return serverClock_; }
    crypto::CryptoModule& crypto() { return *crypto_; }
    NewDeviceWatch& deviceWatch() { return *deviceWatch_; }
    FriendPresenceStore& friendPresence() { return friendPresence_; }
    CommunityUnreadStore& communityUnread() { return communityUnread_; }
    ServerPermissionsNudge& permissionsNudge() { return permissionsNudge_; }
    SecretNotices& secretNotices() { return *secretNotices_; }
    BlockList& blocks() { return *blocks_; }
    FriendsSyncManager& friends() { return *friends_; }
    WindowStateSource& window() { return window_; }
    VoicePresenceStore& voicePresence() { return voicePresence_; }

    // The read receipt of a conversation the user has read up to a time.
    void sendRead(const QString& conversationId, int64_t readUpToMs);

    class Ports;

private:
    SyncModuleDeps deps_;
    SyncHandOffs defaultHandOffs_;
    SyncHandOffs& handOffs_;
    ConversationApi conversationApi_;
    FriendApi friendApi_;
    UserApi userApi_;
    kavru::BlockApi blockApi_;
    kavru::KeyApi keyApi_;
    kavru::DeviceApi deviceApi_;
    ServerApi serverApi_;
    ChannelApi channelApi_;
    ReadPositionApi readPositionApi_;
    DraftStore ownDrafts_;
    CommunityUnreadStore communityUnread_;
    ServerPermissionsNudge permissionsNudge_;
    WindowStateSource window_;
    Subscription windowFeed_;
    ServerClockAlign serverClock_;
    FriendPresenceStore friendPresence_;
    VoicePresenceStore voicePresence_;

    std::unique_ptr<MessageScopeResolver> scopes_;
    std::unique_ptr<NewDeviceWatch> deviceWatch_;
    std::unique_ptr<crypto::DeviceSightings> sightings_;
    std::unique_ptr<crypto::ScopeResolver> scopeKinds_;
    std::unique_ptr<crypto::CryptoModule> crypto_;
    std::unique_ptr<DatabaseOutboxStore> outboxStore_;
    std::unique_ptr<WsOutboxSocket> outboxSocket_;
    std::unique_ptr<CryptoOutboxKeys> outboxKeys_;
    std::unique_ptr<OutboxManager> outbox_;
    std::unique_ptr<SealingEnqueue> enqueue_;
    std::unique_ptr<Ports> ports_;
    std::unique_ptr<MessageSender> sender_;
    std::unique_ptr<MessageChangeSender> changeSender_;
    std::unique_ptr<ChangeNotes> ownChanges_;
    std::unique_ptr<CryptoIntakeOpener> opener_;
    std::unique_ptr<InboundMessageProcessor> processor_;
    std::unique_ptr<MessageRouter> router_;
    std::unique_ptr<ApiConversationEventPorts> conversationPorts_;
    std::unique_ptr<ConversationEventHandler> conversationEvents_;
    std::unique_ptr<ApiBlockApi> blockPorts_;
    std::unique_ptr<BlockList> blocks_;
    std::unique_ptr<ApiFriendsSyncPorts> friendsPorts_;
    std::unique_ptr<FriendsSyncManager> friends_;
    std::unique_ptr<WsPresencePorts> presencePorts_;
    std::unique_ptr<PresenceReporter> presenceReporter_;
    std::unique_ptr<FriendPresenceSync> presenceSync_;
    std::unique_ptr<ApiSecretNoticePorts> secretNoticePorts_;
    std::unique_ptr<SecretNotices> secretNotices_;
    std::unique_ptr<ApiCommunityUnreadPorts> unreadPorts_;
    std::unique_ptr<CommunityUnreadSync> unreadSync_;
    bool started_ = false;
};

}  // namespace kavru::sync

namespace kavru {
class ServiceRegistry;
}

namespace kavru::sync {

// The engine for the signed-in account, over the registered database,
// secrets, tokens, HTTP client, socket, clock and drafts. The areas the
// engine hands work to use the defaults of `SyncHandOffs` until they
// register their own.
void registerSync(ServiceRegistry& registry);

}  // namespace kavru::sync
