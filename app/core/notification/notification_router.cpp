#include "core/notification/notification_router.h"

#include "base/async/event_loop.h"

#include <QRegularExpression>

#include <stdexcept>

namespace kavru::notification {

namespace {
const QString kHome = QStringLiteral("/home");
}

bool isOpenableConversationId(const QString& id) {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return uuid.match(id).hasMatch();
}

namespace {
// Both listeners behind one handle.
class BothListeners final : public detail::SubscriptionTarget {
public:
    BothListeners(Subscription routes, Subscription panes) : routes_(std::move(routes)), panes_(std::move(panes)) {}
    void cancel() noexcept override {
        routes_.cancel();
        panes_.cancel();
    }
    bool active() const noexcept override { return routes_.active() || panes_.active(); }

private:
    Subscription routes_;
    Subscription panes_;
};
}  // namespace

Subscription OnScreenChanges::listen(std::function<void()> listener) {
    if (listened_) throw std::logic_error("the on-screen changes stream has a listener already");
    listened_ = true;
    auto shared = std::make_shared<std::function<void()>>(std::move(listener));
    auto routes = navigator_.onChange([shared] { (*shared)(); });
    auto panes = panes_.onChange([shared] { (*shared)(); });
    return Subscription(std::make_shared<BothListeners>(std::move(routes), std::move(panes)));
}

NotificationRouter::NotificationRouter(AppNavigator& navigator, ContentPanes& panes)
    : navigator_(navigator), panes_(panes) {}

bool NotificationRouter::isViewingConversation(const QString& conversationId) const {
    const QString top = navigator_.topLocation();
    if (top == QStringLiteral("/chat/") + conversationId) return true;
    if (top == kHome) return panes_.showsConversation(conversationId);
    return false;
}

bool NotificationRouter::isViewingChannel(const QString& channelId) const {
    if (channelId.isEmpty()) return false;
    const QString top = navigator_.topLocation();
    if (top.endsWith(QStringLiteral("/channels/") + channelId)) return true;
    if (top == QStringLiteral("/servers")) return panes_.showsChannel(channelId);
    return false;
}

void NotificationRouter::openConversation(const QString& conversationId) {
    if (!isOpenableConversationId(conversationId)) return;
    const QString path = QStringLiteral("/chat/") + conversationId;
    if (navigator_.topLocation() == path) return;
    navigator_.go(kHome);
    auto guard = lifetime_.guard();
    postToThisThread([this, guard, path] {
        if (!guard.alive()) return;
        navigator_.push(path, std::nullopt);
    });
}

void NotificationRouter::openChannel(const ChannelTarget& target) {
    if (target.serverId.isEmpty() || target.channelId.isEmpty()) return;
    const QString path =
        QStringLiteral("/servers/") + target.serverId + QStringLiteral("/channels/") + target.channelId;
    if (navigator_.topLocation() == path) return;
    ChannelRouteArgs channel;
    channel.serverId = target.serverId;
    channel.channelId = target.channelId;
    channel.channelName = target.channelName;
    channel.serverName = target.serverName;
    channel.role = target.role;
    channel.kind = target.kind;
    channel.permissions = target.permissions;
    ServerRouteArgs server;
    server.serverId = target.serverId;
    server.serverName = target.serverName;
    server.role = target.role;
    server.permissions = target.serverPermissions;
    navigator_.go(kHome);
    auto guard = lifetime_.guard();
    postToThisThread([this, guard, path, channel, server] {
        if (!guard.alive()) return;
        const auto size = navigator_.sizeClass();
        if (size && *size == SizeClass::compact)
            navigator_.openChannelOverServer(channel, server);
        else
            navigator_.push(path, channel);
    });
}

void NotificationRouter::openFriends() {
    const QString friends = QStringLiteral("/friends");
    if (navigator_.topLocation() != friends) navigator_.go(friends);
}

}  // namespace kavru::notification
