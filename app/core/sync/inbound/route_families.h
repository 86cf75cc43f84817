#pragma once

// What the message router hands the families of socket events it applies
// to. Each family is a small face of its own, so a test fakes only the
// family it drives; route_handlers.h holds the program's implementations.

#include "base/json/json.h"
#include "base/stream/subscription.h"
#include "core/network/socket_events.h"
#include "core/network/ws_frames.h"
#include "core/social/block_list.h"
#include "core/social/presence_sync.h"
#include "core/sync/inbound/conversation_events.h"
#include "core/sync/inbound/device_friend_events.h"
#include "core/sync/inbound/inbound_hand_offs.h"
#include "core/sync/inbound/inbound_processor.h"
#include "core/sync/inbound/receipts.h"
#include "core/sync/inbound/route_table.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kavru::sync {

// The realtime socket as the router reads it.
class RouterSocket {
public:
    virtual ~RouterSocket() = default;
    virtual social::SocketState socketState() const = 0;
    virtual Subscription onSocketState(std::function<void(social::SocketState)> listener) = 0;
    virtual Subscription onEvent(std::function<void(const WsEvent&)> listener) = 0;
    virtual void sendAck(const QString& messageId) = 0;  // may throw; ignored
};

// Direct, group and secret-channel messages: the local facts the intake
// (MessageIntake) and the notices (ConversationNotices, SecretChannelNotices)
// are decided on.
class MessageRoutes {
public:
    virtual ~MessageRoutes() = default;
    virtual QCoro::Task<std::optional<QString>> ownUserId() = 0;
    virtual QCoro::Task<std::optional<int64_t>> ownDeviceId() = 0;
    virtual QCoro::Task<bool> onScreen(QString conversationOrChannelId, bool channel) = 0;
    virtual QCoro::Task<void> applyIdentity(UserIdentityUpsert upsert) = 0;
    virtual QCoro::Task<bool> isBlocked(QString userId) = 0;
};

// Delivery and read receipts.
class ReceiptRoutes {
public:
    virtual ~ReceiptRoutes() = default;
    virtual QCoro::Task<std::optional<QString>> ownUserId() = 0;
    virtual bool readReceiptsOn() = 0;
    virtual QCoro::Task<void> applyReceipt(ReceiptEffects effects) = 0;
};

// Conversation, group and member events.
class ConversationRoutes {
public:
    virtual ~ConversationRoutes() = default;
    // One event of the family; answers whether to acknowledge it.
    virtual QCoro::Task<bool> handle(ConversationFrame kind, Json payload) = 0;
};

// Keys and devices; friendships, blocks and deleted accounts.
class DeviceFriendRoutes {
public:
    virtual ~DeviceFriendRoutes() = default;
    virtual QCoro::Task<std::optional<QString>> ownUserId() = 0;
    // Starts a prekey top-up without waiting for it.
    virtual void topUpPrekeys() = 0;
    virtual void forgetDevicesOf(const QString& userId) = 0;
    virtual QCoro::Task<void> retireSessionsOutside(QString userId, std::vector<int64_t> activeDevices) = 0;
    virtual QCoro::Task<void> mustRenewForDevicesGone(QString userId, std::vector<int64_t> activeDevices) = 0;
    virtual QCoro::Task<bool> sharesAnyScope(QString userId) = 0;
    virtual QCoro::Task<void> sawDeviceList(QString userId, std::vector<int64_t> devices) = 0;
    virtual QCoro::Task<void> failEveryWaitingSend() = 0;
    virtual QCoro::Task<void> friendshipChanged(FriendshipChangedEnvelope envelope) = 0;
    virtual QCoro::Task<void> rereadOwnProfile() = 0;
    virtual QCoro::Task<void> markDeleted(QString userId) = 0;
    virtual QCoro::Task<void> forgetBlocked(QString userId) = 0;
    virtual QCoro::Task<void> applyBlock(social::BlockChangedEnvelope envelope) = 0;
};

// Friends' and voice rooms' presence.
class PresenceRoutes {
public:
    virtual ~PresenceRoutes() = default;
    virtual void friendPresence(const Json& payload) = 0;
    virtual void voicePresence(const Json& payload) = 0;
};

// Servers and their secret channels.
class CommunityRoutes {
public:
    virtual ~CommunityRoutes() = default;
    virtual QCoro::Task<void> applySecretReaders(Json payload) = 0;
    // Completes once the server's channel list was fetched again; never fails.
    virtual QCoro::Task<void> refetchChannels(QString serverId) = 0;
    virtual QCoro::Task<bool> cachesSecretChannelsOf(QString serverId) = 0;
    virtual void permissionsChanged(const Json& payload) = 0;
    // The socket came back after a loss.
    virtual void reconnected() = 0;
};

}  // namespace kavru::sync
