#pragma once

// The notification area's registrations: the message notifier, the channel
// listener (the signed-in step "channels"), the friend notice, the router's
// on-screen answers, the click handling and the session's notification
// steps, all over the one desktop facility.
//
// The area also records a server's members in the face directory
// (`MemberFaces`) and answers the session's ring (`VoipPushBridge`). What it
// takes from around it is registered by the areas that own it: the facility
// and the window (the platform), `AppNavigator` and `ContentPanes` (the
// shell).

#include "core/notification/channel_listener.h"
#include "core/notification/message_notifier.h"
#include "core/notification/notification_router.h"
#include "core/notification/notification_service.h"
#include "core/notification/notification_texts.h"
#include "core/session/session_services.h"
#include "core/sync/inbound/inbound_hand_offs.h"
#include "base/channels/messenger.h"

namespace kavru {
class ServiceRegistry;
}

namespace kavru::notification {

// Whether the user looks at a conversation or channel: the router shows it
// and the window is confirmed focused (asked only when it is shown).
class ViewingFocus final : public sync::ConversationFocus {
public:
    ViewingFocus(NotificationRouter& router, WindowFocus& window) : router_(router), window_(window) {}
    QCoro::Task<bool> onScreen(QString conversationOrChannelId, bool channel) override;

private:
    NotificationRouter& router_;
    WindowFocus& window_;
};

// The session's notification steps. Replies held for a retry belong to the
// session that held them: they go at every stop, with or without sign-out.
class SessionNotificationSteps final : public session::SessionNotifications {
public:
    SessionNotificationSteps(NotificationService& service, DesktopWsMessageNotifier& messages)
        : service_(service), messages_(messages) {}
    QCoro::Task<> startSession() override { return service_.startSession(); }
    QCoro::Task<> stopSession() override;
    QCoro::Task<> clearTokenForLogout(bool tellServer) override;
    QCoro::Task<> openLaunchNotification() override { return service_.openLaunchNotification(); }
    void forgetLaunchNotification() override { service_.forgetLaunchNotification(); }

private:
    NotificationService& service_;
    DesktopWsMessageNotifier& messages_;
};

// `texts` answers the effective language's texts at every use; `host` is
// the host's messenger (none: composed without a host).
void registerNotifications(ServiceRegistry& registry, TextsFn texts, const KavruMessenger* host);

}  // namespace kavru::notification
