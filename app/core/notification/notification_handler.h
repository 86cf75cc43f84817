#pragma once

// Every response of the user to a notification: a click brings the window
// to the front and opens what the notification names; a typed reply goes to
// the notifier that sends it; a retry goes to both notifiers, each of which
// acts only on a failed send it holds.

#include "core/notification/notification_gateway.h"
#include "core/notification/notification_ports.h"
#include "core/notification/notification_router.h"
#include "core/notification/toast_payload.h"

#include <memory>

namespace kavru::notification {

// Finds a channel's server and channel facts from the channel id alone.
class ChannelTargets {
public:
    explicit ChannelTargets(CommunityDirectory& directory) : directory_(directory) {}
    // None when no open server holds the channel, or a request fails.
    // `serverId` empty: any server.
    QCoro::Task<std::optional<ChannelTarget>> of(QString channelId, QString serverId);

private:
    CommunityDirectory& directory_;
};

class NotificationHandler {
public:
    NotificationHandler(TextsFn texts, platform::NotificationFacility& facility, NotificationRouter& router,
                        WindowRaiser& raiser, ConversationReplies& messages, ChannelReplies& channels,
                        ChannelTargets& targets);

    QCoro::Task<void> initialize();
    QCoro::Task<std::optional<platform::NotificationResponse>> launchResponse();
    QCoro::Task<void> handleNotificationResponse(platform::NotificationResponse response);

private:
    QCoro::Task<void> raise();
    QCoro::Task<void> routeReply(const ToastPayload& payload, QString text);
    QCoro::Task<void> routeToastPayload(ToastPayload payload, platform::NotificationResponse response);
    NotificationGateway& gateway();

    TextsFn texts_;
    platform::NotificationFacility& facility_;
    NotificationRouter& router_;
    WindowRaiser& raiser_;
    ConversationReplies& messages_;
    ChannelReplies& channels_;
    ChannelTargets& targets_;
    std::unique_ptr<NotificationGateway> gateway_;
};

}  // namespace kavru::notification
