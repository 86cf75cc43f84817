#pragma once

// Where the router hands what it applied: the notifications of stored and
// changed messages and of incoming friend requests, the question whether a conversation or channel is on
// screen in the focused window, and the call and voice-room signalling.

#include "base/json/json.h"
#include "core/sync/inbound/intake_plan.h"
#include "core/sync/inbound/route_table.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace kavru::sync {

class MessageNotices {
public:
    virtual ~MessageNotices() = default;
    virtual QCoro::Task<void> notifyStored(InboundMessageStored stored) = 0;
    virtual QCoro::Task<void> notifyChanged(QString conversationId, bool alert) = 0;
    virtual QCoro::Task<void> notifySecret(SecretStoredMessage stored) = 0;
    virtual QCoro::Task<void> secretChanged(QString channelId) = 0;
};

// The notice of a friend request someone sent the user.
class FriendRequestNotices {
public:
    virtual ~FriendRequestNotices() = default;
    virtual QCoro::Task<void> showIncomingRequest(QString userId, std::optional<QString> username) = 0;
};

class ConversationFocus {
public:
    virtual ~ConversationFocus() = default;
    virtual QCoro::Task<bool> onScreen(QString conversationOrChannelId, bool channel) = 0;
};

class CallSignals {
public:
    virtual ~CallSignals() = default;
    // A call, voice-key, voice-room or relay-error event, with its frame type.
    virtual void callOrVoice(RouterRoute route, const QString& type, const Json& payload) = 0;
};

}  // namespace kavru::sync
