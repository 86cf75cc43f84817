#pragma once

// What the notifiers need of the areas around them, as narrow interfaces:
// the service's server lists, the window, the socket, the send pipeline.
// The adapters over the real services are in notification_adapters.h.

#include "core/network/channel_api.h"
#include "core/network/server_api.h"
#include "core/network/socket_events.h"
#include "core/storage/rows.h"
#include "core/social/presence_sync.h"
#include "core/sync/outbound/send_result.h"

#include "base/stream/subscription.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kavru::notification {

using AppWindowState = social::WindowState;

// Servers, channels, members and channel levels from the service. Failures
// are thrown (ApiException or a transport error).
class CommunityDirectory {
public:
    virtual ~CommunityDirectory() = default;
    virtual QCoro::Task<std::vector<ServerSummary>> listServers() = 0;
    virtual QCoro::Task<std::vector<ChannelSummary>> listChannels(QString serverId) = 0;
    virtual QCoro::Task<std::vector<ServerMember>> listMembers(QString serverId) = 0;
    virtual QCoro::Task<NotificationLevelState> channelLevel(QString channelId) = 0;
};

// The window state confirmed by a focus probe.
class WindowFocus {
public:
    virtual ~WindowFocus() = default;
    virtual QCoro::Task<AppWindowState> confirmedWindowState() = 0;
};

// Brings the main window to the front.
class WindowRaiser {
public:
    virtual ~WindowRaiser() = default;
    virtual QCoro::Task<void> raiseToFront() = 0;
};

// The send pipeline of direct and group messages.
class MessageSendPort {
public:
    virtual ~MessageSendPort() = default;
    virtual QCoro::Task<sync::MessageSendResult> send(QString conversationId, QString text,
                                                      std::optional<storage::Message> replyTo) = 0;
};

// The socket as the notifiers use it: two senders, which throw when the
// socket is not connected, and the typed community and channel events.
class NotificationSocket {
public:
    virtual ~NotificationSocket() = default;
    virtual void sendRead(const QString& conversationId, int64_t readUpToTs) = 0;
    virtual void sendChannelMessage(const QString& channelId, const QString& clientMsgId, const QString& text,
                                    std::optional<int64_t> replyTo) = 0;
    virtual Subscription onChannelEvent(std::function<void(const CommunityEvent&)> listener) = 0;
};

// Where a typed reply or a retry of a direct or group message goes.
class ConversationReplies {
public:
    virtual ~ConversationReplies() = default;
    virtual QCoro::Task<void> handleReply(QString conversationId, QString text, std::optional<QString> replyTo) = 0;
    virtual QCoro::Task<void> handleRetry(QString retryId) = 0;
};

// Where a typed reply or a retry of a channel message goes.
class ChannelReplies {
public:
    virtual ~ChannelReplies() = default;
    virtual QCoro::Task<void> handleReply(QString channelId, QString text, std::optional<int64_t> replyTo) = 0;
    virtual QCoro::Task<void> handleRetry(QString retryId) = 0;
};

}  // namespace kavru::notification
