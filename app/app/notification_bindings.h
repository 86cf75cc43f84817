#pragma once

// The notification area bound to the program: the router and the chat
// workspace's content panes as the notifications see them, the face
// directory that records a server's members, the chat's "viewing" answer
// read from the same source as the notifications' on-screen answer, the
// call-push bridge over the host's messenger, and the ringing notification
// of an incoming call bound to the call engine once one is registered.

#include "core/notification/call_notices.h"
#include "core/notification/channel_listener.h"
#include "core/notification/notification_router.h"
#include "base/stream/stream.h"
#include "features/chat/chat_ports.h"

#include <QMetaObject>
#include <QPointer>

namespace kavru {
class ServiceRegistry;
class WindowManager;
}  // namespace kavru

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::media {
class FaceDirectory;
}

namespace kavru::shell {
class CallWatch;
class ContentPanes;
class Router;
}  // namespace kavru::shell

namespace kavru {

// The one router, with the window's size class. A channel's arguments
// travel as the pushed route's extra value. The router is made last (the
// session controller it follows needs the notifications), so it is attached
// once it exists; until then nothing is on top and nothing is opened.
class RouterAppNavigator final : public notification::AppNavigator {
public:
    explicit RouterAppNavigator(WindowManager& window) : window_(window) {}
    ~RouterAppNavigator() override { QObject::disconnect(routerChanges_); }
    void attach(shell::Router& router);

    QString topLocation() const override;
    void go(const QString& location) override;
    void push(const QString& location, std::optional<notification::ChannelRouteArgs> extra) override;
    // Compact below the shell's threshold; none while the window has no size.
    std::optional<notification::SizeClass> sizeClass() const override;
    void openChannelOverServer(const notification::ChannelRouteArgs& channel,
                               const notification::ServerRouteArgs& server) override;
    Subscription onChange(std::function<void()> listener) override;

private:
    QPointer<shell::Router> router_;
    WindowManager& window_;
    Stream<int> changes_;
    QMetaObject::Connection routerChanges_;
};

// What the workspaces' content panes draw.
class WorkspaceContentPanes final : public notification::ContentPanes {
public:
    explicit WorkspaceContentPanes(shell::ContentPanes& panes) : panes_(panes) {}
    bool showsConversation(const QString& conversationId) const override;
    bool showsChannel(const QString& channelId) const override;
    Subscription onChange(std::function<void()> listener) override;

private:
    shell::ContentPanes& panes_;
};

// A server's members (names and picture stamps) recorded in the face
// directory, which publishes them to the views.
class DirectoryMemberFaces final : public notification::MemberFaces {
public:
    explicit DirectoryMemberFaces(media::FaceDirectory& faces) : faces_(faces) {}
    QCoro::Task<void> record(std::vector<ServerMember> members) override;

private:
    media::FaceDirectory& faces_;
};

// The same rows written straight into the directory's table, while no face
// directory is registered.
class TableMemberFaces final : public notification::MemberFaces {
public:
    explicit TableMemberFaces(storage::AppDatabase& db) : db_(db) {}
    QCoro::Task<void> record(std::vector<ServerMember> members) override;

private:
    storage::AppDatabase& db_;
};

// The chat's "viewing" answer is the notifications' own: the route on top
// or the workspace's pane shows the conversation.
class RouterConversationOnScreen final : public chat::ConversationOnScreen {
public:
    explicit RouterConversationOnScreen(notification::NotificationRouter& router) : router_(router) {}
    bool viewing(const QString& conversationId) const override;
    Subscription onChange(std::function<void()> listener) override;

private:
    notification::NotificationRouter& router_;
};

// Draws and ends the ringing notification as the call engine's session
// changes, for the life of the program.
class IncomingCallRinging {
public:
    IncomingCallRinging(shell::CallWatch& calls, notification::CallDoorbell& doorbell,
                        notification::WindowFocus& window);

private:
    notification::IncomingCallDoorbell doorbell_;
};

// Registers the bindings; call before the conversation areas register, so
// the chat reads the router's answer.
void registerNotificationBindings(ServiceRegistry& registry);
// Starts what follows the program's own streams (the ringing), once every
// area is registered.
void startNotificationBindings(ServiceRegistry& registry);

}  // namespace kavru
