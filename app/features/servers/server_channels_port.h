#pragma once

// What the workspace and the server screen ask of a server's channel list
// and of its members: each made per selected server and closed with it.
// The channel screens bind the channel list; until then the program's list
// is always empty.

#include "base/state/state_holder.h"
#include "base/stream/subscription.h"
#include "core/community/failure_text.h"
#include "core/network/server_api.h"
#include "features/servers/server_route_args.h"
#include "features/shell/route_screens.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavru::community {
class ServerChannelsBloc;
}

namespace kavru::servers {

// A new channel of a kind that is made by its own form rather than by a
// name alone (secret channels pick their readers): the form's facade and
// the dialog that draws it, given the form as its `creation`.
struct ChannelCreation {
    std::unique_ptr<QObject> form;
    QString dialogQml;
};

// The kinds of channel made by their own forms, registered by the areas
// that own them.
class ChannelCreations {
public:
    virtual ~ChannelCreations() = default;
    virtual bool creates(ChannelKind kind) const = 0;
    // The form for a new channel of `kind` in the server, or none for a
    // kind without one.
    virtual std::optional<ChannelCreation> create(ChannelKind kind, const QString& serverId) const = 0;
};

struct ServerChannelsView {
    // Until the first list: loading.
    bool ready = false;
    // In list order.
    std::vector<ChannelSummary> rows;
    // Channels that vanished since the previous list for reasons other than
    // the user's own deletion.
    QSet<QString> dropped;
    // Why the last read failed, shown over the rows kept; or none.
    std::optional<community::FailureText> failure;
};

// One server's channel list.
class ServerChannelList {
public:
    virtual ~ServerChannelList() = default;
    virtual const ServerChannelsView& view() const = 0;
    // Called after every new view.
    virtual Subscription onChange(std::function<void()> listener) = 0;
    virtual void load() = 0;
    virtual void refresh() = 0;
    // The list's view made by the channel area (`ChannelListViews`), or
    // null for a list without one (the workspace then draws plain rows).
    virtual QObject* listView() { return nullptr; }
    virtual QString listViewQml() const { return {}; }
    // A new channel of `kind` made by its own form, for this server; none
    // for a list that offers none.
    virtual bool creates(ChannelKind) const { return false; }
    virtual std::optional<ChannelCreation> creation(ChannelKind) { return std::nullopt; }
};

class ServerChannelLists {
public:
    virtual ~ServerChannelLists() = default;
    virtual std::unique_ptr<ServerChannelList> open(const ServerRouteArgs& server) = 0;
};

// The view of a channel inside the workspace's content pane, made by the
// area that owns channel screens.
class ChannelPanes {
public:
    virtual ~ChannelPanes() = default;
    // The pane's screen for the channel (it owns the channel's state
    // holder), or null for a kind of channel that has no pane.
    virtual std::unique_ptr<shell::RouteScreen> open(const ChannelRouteArgs& channel) = 0;
    // The QML file the pane draws a channel of `kind` with, given the
    // screen's facade.
    virtual QString viewQml(ChannelKind kind) const = 0;
};

// The channels column's list of one server over its holder, made by the
// area that owns channel screens.
class ChannelListViews {
public:
    virtual ~ChannelListViews() = default;
    // The list's facade; the holder outlives it.
    virtual std::unique_ptr<QObject> open(community::ServerChannelsBloc& holder, const ServerRouteArgs& server) = 0;
    // The QML file the column draws the facade with.
    virtual QString viewQml() const = 0;
};

}  // namespace kavru::servers
