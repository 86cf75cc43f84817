#pragma once

// The program's handlers of the router's event families, over the socket,
// the local database, the encryption layer and the areas the events are
// handed to. Conversation events are handled by ConversationEventHandler
// itself.

#include "core/community/community_adapters.h"
#include "core/community/secret_notices.h"
#include "core/community/server_screens.h"
#include "core/crypto/chat_crypto.h"
#include "core/crypto/device_key_manager.h"
#include "core/crypto/sender_key_manager.h"
#include "core/messages/message_scope.h"
#include "core/network/ws_manager.h"
#include "core/settings/other_prefs.h"
#include "core/settings/token_storage.h"
#include "core/social/friends_sync.h"
#include "core/social/presence_stores.h"
#include "core/sync/devices/device_sightings.h"
#include "core/sync/inbound/inbound_hand_offs.h"
#include "core/sync/inbound/route_families.h"
#include "core/sync/picture_directory.h"

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::sync {

class WsRouterSocket final : public RouterSocket {
public:
    explicit WsRouterSocket(WsManager& ws) : ws_(ws) {}
    social::SocketState socketState() const override;
    Subscription onSocketState(std::function<void(social::SocketState)> listener) override;
    Subscription onEvent(std::function<void(const WsEvent&)> listener) override;
    void sendAck(const QString& messageId) override { ws_.sendAck({messageId}); }

private:
    WsManager& ws_;
};

// The local facts a message is decided on: the signed-in user and device,
// whether its conversation is on screen, whether its sender is blocked; and
// the names the frame carries.
class InboundMessageRoutes final : public MessageRoutes {
public:
    InboundMessageRoutes(TokenStorage& tokens, ConversationFocus& focus, FaceUpdates& faces, social::BlockList& blocks)
        : tokens_(tokens), focus_(focus), faces_(faces), blocks_(blocks) {}

    QCoro::Task<std::optional<QString>> ownUserId() override { return tokens_.getUserId(); }
    QCoro::Task<std::optional<int64_t>> ownDeviceId() override { return tokens_.getDeviceId(); }
    QCoro::Task<bool> onScreen(QString id, bool channel) override { return focus_.onScreen(std::move(id), channel); }
    QCoro::Task<void> applyIdentity(UserIdentityUpsert upsert) override {
        return faces_.applyIdentity(std::move(upsert));
    }
    QCoro::Task<bool> isBlocked(QString userId) override;

private:
    TokenStorage& tokens_;
    ConversationFocus& focus_;
    FaceUpdates& faces_;
    social::BlockList& blocks_;
};

// Receipts are applied to the stored rows; read receipts only while the
// user sends them too.
class StoredReceiptRoutes final : public ReceiptRoutes {
public:
    StoredReceiptRoutes(TokenStorage& tokens, ReadReceiptToggleService& toggle, storage::AppDatabase& db)
        : tokens_(tokens), toggle_(toggle), db_(db) {}
    QCoro::Task<std::optional<QString>> ownUserId() override { return tokens_.getUserId(); }
    bool readReceiptsOn() override { return toggle_.enabled(); }
    QCoro::Task<void> applyReceipt(ReceiptEffects effects) override;

private:
    TokenStorage& tokens_;
    ReadReceiptToggleService& toggle_;
    storage::AppDatabase& db_;
};

struct DeviceFriendCollaborators {
    TokenStorage& tokens;
    storage::AppDatabase& db;
    crypto::PreKeyTopUp& prekeys;
    crypto::ChatCrypto& chat;
    crypto::SenderKeyManager& senderKeys;
    messages::MessageScopeResolver& scopes;
    NewDeviceWatch& deviceWatch;
    social::FriendsSyncManager& friends;
    social::BlockList& blocks;
    social::FriendPresenceStore& friendPresence;
    FaceUpdates& faces;
    FriendRequestNotices& requests;
};

// A "friendship_changed" event: the picture stamp and names it carries go
// to the picture directory, an incoming request is noticed, the friend and
// request rows follow the decision, and a friendship that ended forgets the
// user's presence. The first, second and last happen also when the rows
// are already as the event says.
QCoro::Task<void> applyFriendshipChanged(FriendshipChangedEnvelope envelope, storage::AppDatabase& db,
                                         FaceUpdates& faces, FriendRequestNotices& requests,
                                         social::FriendPresenceStore& presence);

// Device lists reach the sessions, sender keys and the new-device watch;
// friendships and blocks the stored rows and lists.
class DeviceFriendRouteHandler final : public DeviceFriendRoutes {
public:
    explicit DeviceFriendRouteHandler(DeviceFriendCollaborators with) : w_(with) {}

    QCoro::Task<std::optional<QString>> ownUserId() override { return w_.tokens.getUserId(); }
    void topUpPrekeys() override;
    void forgetDevicesOf(const QString& userId) override;
    QCoro::Task<void> retireSessionsOutside(QString userId, std::vector<int64_t> activeDevices) override;
    QCoro::Task<void> mustRenewForDevicesGone(QString userId, std::vector<int64_t> activeDevices) override;
    QCoro::Task<bool> sharesAnyScope(QString userId) override;
    QCoro::Task<void> sawDeviceList(QString userId, std::vector<int64_t> devices) override;
    QCoro::Task<void> failEveryWaitingSend() override;
    QCoro::Task<void> friendshipChanged(FriendshipChangedEnvelope envelope) override;
    QCoro::Task<void> rereadOwnProfile() override { return w_.friends.rereadOwnProfile(); }
    QCoro::Task<void> markDeleted(QString userId) override { return w_.faces.markDeleted(std::move(userId)); }
    QCoro::Task<void> forgetBlocked(QString userId) override { return w_.blocks.forget(std::move(userId)); }
    QCoro::Task<void> applyBlock(social::BlockChangedEnvelope envelope) override {
        return w_.blocks.apply(std::move(envelope));
    }

private:
    DeviceFriendCollaborators w_;
};

// Friends' and voice rooms' presence; the names a voice room's occupants
// come with are kept in the picture directory (not waited for).
class PresenceStoreRoutes final : public PresenceRoutes {
public:
    PresenceStoreRoutes(social::FriendPresenceStore& friends, social::VoicePresenceStore& voice, FaceUpdates& faces)
        : friends_(friends), voice_(voice), faces_(faces) {}
    void friendPresence(const Json& payload) override { friends_.apply(payload); }
    void voicePresence(const Json& payload) override;

private:
    social::FriendPresenceStore& friends_;
    social::VoicePresenceStore& voice_;
    FaceUpdates& faces_;
};

class CommunityRouteHandler final : public CommunityRoutes {
public:
    CommunityRouteHandler(community::SecretNotices& notices, community::ApiSecretNoticePorts& channels,
                          social::ServerPermissionsNudge& permissions)
        : notices_(notices), channels_(channels), permissions_(permissions) {}
    QCoro::Task<void> applySecretReaders(Json payload) override { return notices_.apply(std::move(payload)); }
    QCoro::Task<void> refetchChannels(QString serverId) override {
        return channels_.refetchChannels(std::move(serverId));
    }
    // From the cached secret channels in the database.
    QCoro::Task<bool> cachesSecretChannelsOf(QString serverId) override {
        return channels_.cachesSecretChannelsOf(std::move(serverId));
    }
    void permissionsChanged(const Json& payload) override { permissions_.apply(payload); }
    void reconnected() override { permissions_.reconnected(); }

private:
    community::SecretNotices& notices_;
    community::ApiSecretNoticePorts& channels_;
    social::ServerPermissionsNudge& permissions_;
};

}  // namespace kavru::sync
