#pragma once

// Stand-ins for services the program has no real implementation of yet,
// each of the shape its callers use. The composition root registers them;
// the area that builds the real service replaces its registration and
// deletes its stand-in here.

#include "core/community/server_screens.h"
#include "core/session/session_services.h"
#include "core/social/window_states.h"
#include "core/sync/inbound/inbound_hand_offs.h"
#include "features/shell/shell_ports.h"

namespace kavru {

class ServiceRegistry;

// No session to end: nothing ever signs out.
class IdleSessionExit final : public shell::SessionExit {
public:
    Observable<bool>& signingOut() override { return signingOut_; }
    void requestSignOut() override;

private:
    Observable<bool> signingOut_{false};
};

// No notifications of stored or changed messages.
class NoMessageNotices final : public sync::MessageNotices {
public:
    QCoro::Task<void> notifyStored(sync::InboundMessageStored) override { co_return; }
    QCoro::Task<void> notifyChanged(QString, bool) override { co_return; }
    QCoro::Task<void> notifySecret(sync::SecretStoredMessage) override { co_return; }
    QCoro::Task<void> secretChanged(QString) override { co_return; }
};

// No friend request notices until the notifications show them.
class NoFriendRequestNotices final : public sync::FriendRequestNotices {
public:
    QCoro::Task<void> showIncomingRequest(QString, std::optional<QString>) override { co_return; }
};

// No screens: nothing is on screen, no server screen keeps channels.
class NoScreens final : public sync::ConversationFocus, public sync::ServerScreens {
public:
    QCoro::Task<bool> onScreen(QString, bool) override { co_return false; }
    bool viewingChannel(const QString&) override { return false; }
    QCoro::Task<bool> cachesSecretChannelsOf(QString) override { co_return false; }
};

// No calls or voice rooms: their signalling is dropped.
class NoCalls final : public sync::CallSignals {
public:
    void callOrVoice(sync::RouterRoute, const QString&, const Json&) override {}
};

// No channel notification listener.
class NoChannelNotifications final : public session::SessionService {
public:
    QCoro::Task<> start() override { co_return; }
    QCoro::Task<> stop() override { co_return; }
};

// No notification service: nothing to start, stop, clear or open.
class NoSessionNotifications final : public session::SessionNotifications {
public:
    QCoro::Task<> startSession() override { co_return; }
    QCoro::Task<> stopSession() override { co_return; }
    QCoro::Task<> clearTokenForLogout(bool) override { co_return; }
    QCoro::Task<> openLaunchNotification() override { co_return; }
    void forgetLaunchNotification() override {}
};

// No call-push bridge. VoipPushBridge is the session's ring face once it is
// made over the host's messenger.
class NoSessionRing final : public session::SessionRing {
public:
    QCoro::Task<> registerForSession() override { co_return; }
    QCoro::Task<> endSession() override { co_return; }
    QCoro::Task<> clearForLogout(bool) override { co_return; }
};

void registerStandIns(ServiceRegistry& registry);

}  // namespace kavru
