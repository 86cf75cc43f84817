#pragma once

// Whether a conversation or a channel is on screen, a signal whenever that
// may have changed, and opening the screen a clicked notification names.
//
// The tests look only at the routes and the workspace's content panes, never
// at the window: every caller treats a place as viewed only while the window
// is also focused.

#include "base/async/lifetime.h"
#include "base/stream/subscription.h"
#include "core/network/permissions.h"
#include "core/network/server_api.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kavru::notification {

enum class SizeClass { compact, medium };

// What the channel screen is opened with.
struct ChannelRouteArgs {
    QString serverId;
    QString channelId;
    QString channelName;
    QString serverName;
    ServerRole role = ServerRole::member;
    ChannelKind kind = ChannelKind::text;
    std::optional<Permissions> permissions;
    bool operator==(const ChannelRouteArgs&) const = default;
};

// What the server screen is opened with.
struct ServerRouteArgs {
    QString serverId;
    QString serverName;
    ServerRole role = ServerRole::member;
    std::optional<Permissions> permissions;
    bool operator==(const ServerRouteArgs&) const = default;
};

// A channel and its server as a notification finds them.
struct ChannelTarget {
    QString channelId;
    QString channelName;
    ChannelKind kind = ChannelKind::text;
    std::optional<Permissions> permissions;
    ServerRole role = ServerRole::member;
    QString serverId;
    QString serverName;
    std::optional<Permissions> serverPermissions;
    bool operator==(const ChannelTarget&) const = default;
};

// The application's router as notifications use it.
class AppNavigator {
public:
    virtual ~AppNavigator() = default;
    // The location of the topmost matched route.
    virtual QString topLocation() const = 0;
    // Replaces the route stack with the location.
    virtual void go(const QString& location) = 0;
    // Pushes a route; the channel arguments travel as its extra value.
    virtual void push(const QString& location, std::optional<ChannelRouteArgs> extra) = 0;
    // The window's size class at the root, none without a mounted view.
    virtual std::optional<SizeClass> sizeClass() const = 0;
    // Goes to the server (unless on top already), then pushes the channel.
    virtual void openChannelOverServer(const ChannelRouteArgs& channel, const ServerRouteArgs& server) = 0;
    // Every change of the routes.
    virtual Subscription onChange(std::function<void()> listener) = 0;
};

// What the workspace's content panes show.
class ContentPanes {
public:
    virtual ~ContentPanes() = default;
    virtual bool showsConversation(const QString& conversationId) const = 0;
    virtual bool showsChannel(const QString& channelId) const = 0;
    virtual Subscription onChange(std::function<void()> listener) = 0;
};

// A stream of "what is on screen may have changed" signals with one
// listener: listening twice is an error.
class OnScreenChanges {
public:
    OnScreenChanges(AppNavigator& navigator, ContentPanes& panes) : navigator_(navigator), panes_(panes) {}
    // Throws std::logic_error on a second listen.
    Subscription listen(std::function<void()> listener);

private:
    AppNavigator& navigator_;
    ContentPanes& panes_;
    bool listened_ = false;
};

// "^[0-9a-fA-F]{8}-…-[0-9a-fA-F]{12}$".
bool isOpenableConversationId(const QString& id);

class NotificationRouter {
public:
    NotificationRouter(AppNavigator& navigator, ContentPanes& panes);

    bool isViewingConversation(const QString& conversationId) const;
    bool isViewingChannel(const QString& channelId) const;
    // A new stream at every call.
    OnScreenChanges onScreenChanges() { return OnScreenChanges(navigator_, panes_); }

    // These return at once; the push after "/home" runs on a later turn.
    void openConversation(const QString& conversationId);
    void openChannel(const ChannelTarget& target);
    void openFriends();

private:
    AppNavigator& navigator_;
    ContentPanes& panes_;
    Lifetime lifetime_;
};

}  // namespace kavru::notification
