#pragma once

// The message router: listens to the realtime socket's events and hands
// each one to the component that owns it, without waiting for the one
// before; acknowledges what was applied; tops up prekeys at every
// connection and nudges the server screens after a reconnection.
//
// Collaborators are reached through `RouterPorts`, so the router can serve
// while the layers below grow; the conversation, group and member events
// are handed to `RouterPorts::conversationEvent` whole.

#include "base/json/json.h"
#include "base/stream/stream.h"
#include "base/stream/subscription.h"
#include "base/time/clock.h"
#include "core/network/ws_frames.h"
#include "core/social/block_list.h"
#include "core/sync/inbound/conversation_events.h"
#include "core/sync/inbound/inbound_processor.h"
#include "core/social/presence_sync.h"
#include "core/sync/inbound/receipts.h"
#include "core/sync/inbound/route_table.h"
#include "core/sync/server_clock.h"
#include "core/sync/inbound/device_friend_events.h"

#include <QCoroTask>

namespace kavru::sync {

class RouterPorts {
public:
    virtual ~RouterPorts() = default;
    // The socket.
    virtual SocketState socketState() const = 0;
    virtual Subscription onSocketState(std::function<void(SocketState)> listener) = 0;
    virtual Subscription onEvent(std::function<void(const WsEvent&)> listener) = 0;
    virtual void sendAck(const QString& messageId) = 0;  // may throw; ignored
    // Session.
    virtual QCoro::Task<std::optional<QString>> ownUserId() = 0;
    virtual QCoro::Task<std::optional<int64_t>> ownDeviceId() = 0;
    // Intake and what follows it.
    virtual QCoro::Task<InboundPlan> intake(InboundMessage message, InboundIntakeContext context) = 0;
    virtual QCoro::Task<SecretInboundPlan> secretIntake(SecretInboundMessage message, SecretIntakeContext context) = 0;
    virtual QCoro::Task<bool> onScreen(QString conversationOrChannelId, bool channel) = 0;
    virtual QCoro::Task<void> notifyStored(InboundMessageStored stored) = 0;
    virtual QCoro::Task<void> notifyChanged(QString conversationId, bool alert) = 0;
    virtual QCoro::Task<void> notifySecret(SecretStoredMessage stored) = 0;
    virtual QCoro::Task<void> secretChanged(QString channelId) = 0;
    virtual QCoro::Task<void> applyIdentity(UserIdentityUpsert upsert) = 0;
    // Keys and devices.
    virtual void topUpPrekeys() = 0;
    virtual void forgetDevicesOf(const QString& userId) = 0;
    virtual QCoro::Task<void> retireSessionsOutside(QString userId, std::vector<int64_t> activeDevices) = 0;
    virtual QCoro::Task<void> mustRenewForDevicesGone(QString userId, std::vector<int64_t> activeDevices) = 0;
    virtual QCoro::Task<bool> sharesAnyScope(QString userId) = 0;
    virtual QCoro::Task<void> sawDeviceList(QString userId, std::vector<int64_t> devices) = 0;
    virtual QCoro::Task<void> failEveryWaitingSend() = 0;
    // Receipts.
    virtual bool readReceiptsOn() = 0;
    virtual QCoro::Task<void> applyReceipt(ReceiptEffects effects) = 0;
    // Secret channels.
    virtual QCoro::Task<void> applySecretReaders(Json payload) = 0;
    virtual QCoro::Task<void> refetchChannels(QString serverId) = 0;
    virtual QCoro::Task<bool> cachesSecretChannelsOf(QString serverId) = 0;
    // Friends, blocks, deletions.
    virtual QCoro::Task<void> friendshipChanged(FriendshipChangedEnvelope envelope) = 0;
    virtual QCoro::Task<void> rereadOwnProfile() = 0;
    virtual QCoro::Task<void> markDeleted(QString userId) = 0;
    virtual QCoro::Task<void> forgetBlocked(QString userId) = 0;
    virtual QCoro::Task<void> applyBlock(BlockChangedEnvelope envelope) = 0;
    virtual QCoro::Task<bool> isBlocked(QString userId) = 0;
    // Conversation, group and member events; answers whether to acknowledge.
    virtual QCoro::Task<bool> conversationEvent(RouterRoute route, Json payload) = 0;
    // Stores and signalling.
    virtual void friendPresence(const Json& payload) = 0;
    virtual void voicePresence(const Json& payload) = 0;
    virtual void permissionsChanged(const Json& payload) = 0;
    virtual void reconnected() = 0;
    virtual void callOrVoice(RouterRoute route, const QString& type, const Json& payload) = 0;
};

class MessageRouter {
public:
    MessageRouter(RouterPorts& ports, ServerClockAlign& serverClock, Clock& clock);
    ~MessageRouter();

    void start();
    void stop();
    bool running() const { return running_; }

    // One event, as the socket delivers it.
    void dispatch(const WsEvent& event);
    // The handler of one event, to completion (tests and the dispatcher).
    QCoro::Task<void> handle(WsEvent event);

private:
    void ack(const QString& id);
    void ackIfText(const Json& payload);
    QCoro::Task<void> conversationMessage(Json p);
    QCoro::Task<void> secretMessage(Json p);
    QCoro::Task<void> deviceChanged(Json p);

    RouterPorts& ports_;
    ServerClockAlign& serverClock_;
    Clock& clock_;
    bool running_ = false;
    ReconnectTracker tracker_;
    Subscription eventSub_;
    Subscription stateSub_;
    Lifetime lifetime_;
};

}  // namespace kavru::sync
