#pragma once

// How each kind of channel opens: its page on the "channel" route and its
// view in the server workspace's content pane. The channel area adds text
// channels; another area adds its own kind from its module (secret
// channels), so the route and the pane never ask which kinds exist.

#include "core/notification/notification_router.h"
#include "features/servers/server_channels_port.h"
#include "features/shell/route_screens.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kavru::shell {
class Router;
}

namespace kavru::channel {

// The channel's screen: for the route's page with its router (which the
// page's back and members buttons use), for the workspace's pane with
// none (always wide).
using ChannelScreenMaker = std::function<std::unique_ptr<shell::RouteScreen>(const notification::ChannelRouteArgs& args,
                                                                             shell::Router* router)>;

// The form that makes a new channel of a kind in a server, for a kind that
// needs more than a name.
using ChannelFormMaker = std::function<std::unique_ptr<QObject>(const QString& serverId)>;

struct ChannelKindScreens {
    ChannelKind kind = ChannelKind::text;
    // "qrc:/qt/qml/Kavru/<Area>/<Page>.qml": the page the route draws.
    QString pageQml;
    // The view the workspace's pane draws.
    QString viewQml;
    ChannelScreenMaker open;
    // The kind's own creation form and the dialog drawing it (its
    // `creation`); none for a kind made by name.
    ChannelFormMaker create = {};
    QString createQml = {};
};

// A second registration of a channel kind.
class ChannelKindRefused : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The kinds registered so far; a second registration of a kind is refused
// (ChannelKindRefused), never silently replaces the first. The server
// screens make the kinds that have their own creation form through it.
class ChannelKinds final : public servers::ChannelCreations {
public:
    void add(ChannelKindScreens entry);
    const ChannelKindScreens* find(ChannelKind kind) const;
    // The route's screen for the channel, drawn with its kind's page; null
    // for a kind nobody registered.
    std::unique_ptr<shell::RouteScreen> openPage(const notification::ChannelRouteArgs& args,
                                                 shell::Router& router) const;
    bool creates(ChannelKind kind) const override;
    std::optional<servers::ChannelCreation> create(ChannelKind kind, const QString& serverId) const override;

private:
    std::vector<ChannelKindScreens> entries_;
};

// The workspace's content pane over the registered kinds: a kind without
// an entry (voice) has no pane.
class KindChannelPanes final : public servers::ChannelPanes {
public:
    explicit KindChannelPanes(const ChannelKinds& kinds) : kinds_(kinds) {}
    std::unique_ptr<shell::RouteScreen> open(const servers::ChannelRouteArgs& channel) override;
    QString viewQml(ChannelKind kind) const override;

private:
    const ChannelKinds& kinds_;
};

// The workspace's channel as the channel screens take it.
notification::ChannelRouteArgs channelRouteArgsOf(const servers::ChannelRouteArgs& channel);

}  // namespace kavru::channel
