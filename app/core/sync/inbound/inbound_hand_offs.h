#pragma once

// Where the router hands what it applied: the notifications of stored and
// changed messages and of incoming friend requests, and the question whether
// a conversation or channel is on screen in the focused window. Calls and
// voice rooms take their frames from the typed socket events themselves.

#include "core/sync/inbound/intake_plan.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace kavru::sync {

// The notices of direct and group messages (the message notifier).
class ConversationNotices {
public:
    virtual ~ConversationNotices() = default;
    virtual QCoro::Task<void> showForStoredMessage(InboundMessageStored stored) = 0;
    // A stored message changed (edit, deletion, reaction); `alert` when it
    // may draw the user's attention.
    virtual QCoro::Task<void> afterChange(QString conversationId, bool alert) = 0;
};

// The notices of secret-channel messages (the channel notification listener).
class SecretChannelNotices {
public:
    virtual ~SecretChannelNotices() = default;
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

}  // namespace kavru::sync
