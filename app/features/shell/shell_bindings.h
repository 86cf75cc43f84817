#pragma once

// The shell as other areas see it: the router and the workspaces' content
// panes as the notifications and the links see them, the window's doors,
// and the ringing notification of an incoming call following a call
// engine's watch. The session controller needs the notifications and the held
// links, and the router needs the session controller, so both navigators
// are bound to the router once it exists (`startShellBindings`); until then
// nothing is on top and nothing is opened.

#include "base/stream/stream.h"
#include "core/links/app_link_door.h"
#include "core/notification/call_notices.h"
#include "core/notification/notification_router.h"

#include <QMetaObject>
#include <QPointer>

namespace kavru {
class ServiceRegistry;
class WindowManager;
}  // namespace kavru

namespace kavru::shell {

class CallWatch;
class ContentPanes;
class Router;

// The one router, with the window's size class. A channel's arguments
// travel as the pushed route's extra value. The router is made last (the
// session controller it follows needs the notifications), so it is attached
// once it exists; until then nothing is on top and nothing is opened.
class RouterAppNavigator final : public notification::AppNavigator {
public:
    explicit RouterAppNavigator(WindowManager& window) : window_(window) {}
    ~RouterAppNavigator() override { QObject::disconnect(routerChanges_); }
    void attach(Router& router);

    QString topLocation() const override;
    void go(const QString& location) override;
    void push(const QString& location, std::optional<notification::ChannelRouteArgs> extra) override;
    // Compact below the shell's threshold; none while the window has no size.
    std::optional<notification::SizeClass> sizeClass() const override;
    void openChannelOverServer(const notification::ChannelRouteArgs& channel,
                               const notification::ServerRouteArgs& server) override;
    Subscription onChange(std::function<void()> listener) override;

private:
    QPointer<Router> router_;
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

// Draws and ends the ringing notification as the call engine's session
// changes, for the life of the program.
class IncomingCallRinging {
public:
    IncomingCallRinging(CallWatch& calls, notification::CallDoorbell& doorbell, notification::WindowFocus& window);

private:
    notification::IncomingCallDoorbell doorbell_;
};

// The held links' navigator.
class RouterLinkNavigator final : public LinkNavigator {
public:
    void attach(Router& router) { router_ = &router; }

    QString topLocation() const override;
    void go(const QString& location) override;
    void push(const QString& location) override;
    // No join-server surface exists yet: the join route is pushed and the
    // surface counts as closed at once.
    QCoro::Task<> showJoinServer(QString code) override;

private:
    Router* router_ = nullptr;
};

// Registers the bindings above and the window's doors (`ViewDoors`);
// `registerShell` does.
void registerShellBindings(ServiceRegistry& registry);
// Binds the navigators to the router; right after the router is made.
void startShellBindings(ServiceRegistry& registry);

}  // namespace kavru::shell
