#pragma once

// The screen of one server as a single pane ("/servers/{id}"): its live
// name, its channels, "Members" and the server menu. It leaves for the
// server list with one toast when the server disappears from the list or
// the service says the user is no longer in it (a server never seen in the
// list is asked about first, so a freshly joined one stays), quietly when
// the user left from their own card, and closes a channel opened over it
// that drops out of its channel list.

#include "base/state/state_facade.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/async/lifetime.h"
#include "core/community/server_list_ports.h"
#include "core/community/server_list_state.h"
#include "core/community/server_members.h"
#include "features/servers/server_channels_port.h"
#include "features/servers/server_route_args.h"
#include "features/servers/server_workspace_screen.h"
#include "features/servers/servers_ports.h"
#include "shared/selection/list_backed_selection.h"
#endif

#include <memory>

namespace kavru {
class ThemeController;
}

namespace kavru::servers {

struct ServerPageDeps {
    StateHolder<community::ServerListState>& list;
    community::ServerListActions& actions;
    community::ServerMembership& membership;
    ServerChannelLists& channels;
    ServerMembersMaker& members;
    ServersNavigator& navigator;
    ThemeController& theme;
};

class ServerPageFacade final : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(QString serverId READ serverId CONSTANT)
    Q_PROPERTY(QString serverName READ serverName NOTIFY stateChanged)
    Q_PROPERTY(bool isOwner READ isOwner NOTIFY stateChanged)
    // "loading" (skeleton rows) or "ready".
    Q_PROPERTY(QString channelsPhase READ channelsPhase NOTIFY stateChanged)
    // [{id, name, kind}] in list order.
    Q_PROPERTY(QVariantList channelRows READ channelRows NOTIFY stateChanged)
    Q_PROPERTY(QString channelsFailure READ channelsFailure NOTIFY stateChanged)
    // The channel area's list of this server and the QML file that draws it,
    // or null where the program has none (plain rows are drawn then).
    Q_PROPERTY(QObject* channelList READ channelList CONSTANT)
    Q_PROPERTY(QString channelListQml READ channelListQml CONSTANT)

public:
    // Every reference must outlive the facade.
    ServerPageFacade(ServerPageDeps deps, ServerRouteArgs route, QObject* parent = nullptr);
    ~ServerPageFacade() override;

    QString serverId() const { return route_.serverId; }
    QString serverName() const { return currentArgs().serverName; }
    bool isOwner() const { return currentArgs().role == ServerRole::owner; }
    QString channelsPhase() const;
    QVariantList channelRows() const;
    QString channelsFailure() const;
    QObject* channelList() const { return channels_->listView(); }
    QString channelListQml() const { return channels_->listViewQml(); }

    // The screen's members holder (the channel screens and cards share it).
    community::ServerMembersBloc& members() const { return *members_; }
    // The arguments from the list's row when it has one, else the route's.
    ServerRouteArgs currentArgs() const;

    // After the first frame: the channels and members load, and the server
    // list when it has not started.
    Q_INVOKABLE void load();
    Q_INVOKABLE void back();
    Q_INVOKABLE void openMembers();
    Q_INVOKABLE void openChannel(const QString& channelId);
    Q_INVOKABLE void retryChannels();
    // New channels of `kind` made by their own form (secret channels), as
    // in the workspace.
    Q_INVOKABLE bool createsChannel(const QString& kind) const;
    Q_INVOKABLE QVariantMap channelCreation(const QString& kind);
    // The server menu left or deleted the server.
    Q_INVOKABLE void closeAfterGone();
    // For the server menu: {serverId, serverName, isOwner, verbs}, and its
    // verbs.
    Q_INVOKABLE QVariantMap serverArgs() const;
    Q_INVOKABLE QString leaveMessage(const QString& serverName) const;
    Q_INVOKABLE void leaveServer(const QString& serverId) { deps_.actions.leave(serverId); }
    Q_INVOKABLE void deleteServer(const QString& serverId) { deps_.actions.remove(serverId); }

signals:
    void toast(const QString& text);

private:
    void onServers();
    void onChannels();
    void onMembers(const community::ServerMembersState& state);
    QCoro::Task<> askMembership();
    void serverGone();

    ServerPageDeps deps_;
    ServerRouteArgs route_;
    ListBackedSelection serverSeen_;
    bool hasLeft_ = false;
    bool membershipAsking_ = false;
    bool membershipAskAgain_ = false;
    std::unique_ptr<ServerChannelList> channels_;
    Subscription channelsSub_;
    std::unique_ptr<community::ServerMembersBloc> members_;
    Subscription membersSub_;
    Lifetime lifetime_;
};

}  // namespace kavru::servers
