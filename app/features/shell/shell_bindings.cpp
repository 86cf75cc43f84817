/*
 * Adapts the router, the content panes and the call watch to the interfaces that notifications and
 * links use. Both navigators start with no router, and their methods check for that, so they can
 * be handed out before startShellBindings attaches one. Change listeners hang on the navigator's
 * own stream or on a Qt signal wrapped as a Subscription, so callers treat both alike.
 */
#include "features/shell/shell_bindings.h"

#include "base/registry/service_registry.h"
#include "core/links/app_links.h"
#include "features/shell/content_panes.h"
#include "features/shell/router.h"
#include "features/shell/shell_ports.h"
#include "features/shell/view_doors.h"
#include "platform/window/window_manager.h"
#include "shared/design/shell_size.h"

namespace kavru::shell {

namespace {

// A Qt connection behind a subscription handle.
class PaneChangeConnection final : public detail::SubscriptionTarget {
public:
    explicit PaneChangeConnection(QMetaObject::Connection connection) : connection_(std::move(connection)) {}
    ~PaneChangeConnection() override { cancel(); }
    // Clearing the handle makes a second cancel do nothing, such as the destructor's after an
    // explicit one.
    void cancel() noexcept override {
        if (connection_) QObject::disconnect(connection_);
        connection_ = {};
    }
    bool active() const noexcept override { return bool(connection_); }

private:
    QMetaObject::Connection connection_;
};

// The sender is also the connection's context object, so the connection ends with the sender even
// if the Subscription lives on. The lambda takes no arguments, so any the signal carries are
// dropped.
template <class Sender, class Signal>
Subscription onPaneSignal(Sender& sender, Signal signal, std::function<void()> listener) {
    auto connection = QObject::connect(&sender, signal, &sender, [listener = std::move(listener)] { listener(); });
    return Subscription(std::make_shared<PaneChangeConnection>(std::move(connection)));
}

const QString kServerLocations = QStringLiteral("/servers/");

}  // namespace

// Drops the earlier router's connection, so only the latest router feeds changes_. The
// connection's context is the router, not this object, so the destructor must disconnect, or a
// later change would call into a destroyed navigator. Attaching reports no change itself.
void RouterAppNavigator::attach(Router& router) {
    if (router_) QObject::disconnect(routerChanges_);
    router_ = &router;
    routerChanges_ = QObject::connect(&router, &Router::changed, &router, [this] { changes_.add(1); });
}

QString RouterAppNavigator::topLocation() const {
    return router_ ? router_->topLocation() : QString();
}

void RouterAppNavigator::go(const QString& location) {
    if (router_) router_->go(location);
}

void RouterAppNavigator::push(const QString& location, std::optional<notification::ChannelRouteArgs> extra) {
    // Without arguments the route gets an empty std::any; with them it holds exactly a
    // ChannelRouteArgs, the type an any_cast must name.
    if (router_) router_->push(location, extra ? std::any(std::move(*extra)) : std::any());
}

std::optional<notification::SizeClass> RouterAppNavigator::sizeClass() const {
    const QRectF bounds = window_.bounds();
    if (bounds.isEmpty()) return std::nullopt;
    return shellSizeOf(bounds.width(), bounds.height()) == ShellSize::compact ? notification::SizeClass::compact
                                                                              : notification::SizeClass::medium;
}

void RouterAppNavigator::openChannelOverServer(const notification::ChannelRouteArgs& channel,
                                               const notification::ServerRouteArgs& server) {
    if (!router_) return;
    const QString serverLocation = kServerLocations + server.serverId;
    // For server 7 and channel 42 this goes to /servers/7, unless exactly that is on top, then
    // pushes /servers/7/channels/42 over it. Another channel of server 7 on top is no match, so go
    // still runs.
    if (router_->topLocation() != serverLocation) router_->go(serverLocation, std::any(server));
    router_->push(serverLocation + QStringLiteral("/channels/") + channel.channelId, std::any(channel));
}

// Listens to changes_ rather than the router, so a listener may subscribe before attach and stays
// subscribed across a new one. The value sent is a constant 1 and is ignored.
Subscription RouterAppNavigator::onChange(std::function<void()> listener) {
    return changes_.listen([listener = std::move(listener)](const int&) { listener(); });
}

bool WorkspaceContentPanes::showsConversation(const QString& conversationId) const {
    return panes_.showsConversation(conversationId);
}

bool WorkspaceContentPanes::showsChannel(const QString& channelId) const {
    return panes_.showsChannel(channelId);
}

Subscription WorkspaceContentPanes::onChange(std::function<void()> listener) {
    return onPaneSignal(panes_, &shell::ContentPanes::changed, std::move(listener));
}

IncomingCallRinging::IncomingCallRinging(CallWatch& calls, notification::CallDoorbell& doorbell,
                                         notification::WindowFocus& window)
    : doorbell_(doorbell, window) {
    doorbell_.bind(calls.sessions(), calls.session());
}

QString RouterLinkNavigator::topLocation() const {
    return router_ ? router_->topLocation() : QString();
}

void RouterLinkNavigator::go(const QString& location) {
    if (router_) router_->go(location);
}

void RouterLinkNavigator::push(const QString& location) {
    if (router_) router_->push(location);
}

// Nothing is awaited, so the push has run by the time the caller gets the task back.
QCoro::Task<> RouterLinkNavigator::showJoinServer(QString code) {
    if (router_) router_->push(joinLocation(code));
    co_return;
}

void registerShellBindings(ServiceRegistry& registry) {
    registry.registerLazySingleton<ViewDoors>([] { return std::make_unique<ViewDoors>(); });
    registry.registerLazySingleton<RouterAppNavigator>(
        [](ServiceRegistry& r) { return std::make_unique<RouterAppNavigator>(r.get<WindowManager>()); });
    // The interface is an alias because attach is declared on the concrete class, which
    // startShellBindings asks for by its own type.
    registry.registerAlias<notification::AppNavigator, RouterAppNavigator>();
    registry.registerLazySingleton<WorkspaceContentPanes>(
        [](ServiceRegistry& r) { return std::make_unique<WorkspaceContentPanes>(r.get<ContentPanes>()); });
    registry.registerAlias<notification::ContentPanes, WorkspaceContentPanes>();
    registry.registerLazySingleton<RouterLinkNavigator>([] { return std::make_unique<RouterLinkNavigator>(); });
    registry.registerAlias<LinkNavigator, RouterLinkNavigator>();
    // Made by the call controller's module, with the composition.
    registry.registerLazySingleton<IncomingCallRinging>([](ServiceRegistry& r) {
        return std::make_unique<IncomingCallRinging>(r.get<CallWatch>(), r.get<notification::CallDoorbell>(),
                                                     r.get<notification::WindowFocus>());
    });
}

void startShellBindings(ServiceRegistry& registry) {
    Router& router = registry.get<Router>();
    registry.get<RouterLinkNavigator>().attach(router);
    registry.get<RouterAppNavigator>().attach(router);
}

}  // namespace kavru::shell
