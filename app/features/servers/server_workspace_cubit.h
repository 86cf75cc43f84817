#pragma once

// What the desktop server workspace shows: the selected server, its open
// channel, the context pane on the right and what it shows, a channel the
// channel list is asked to scroll into view, and one-shot marks for a
// selected server or channel that has just vanished. One for the root view,
// so leaving the servers tab and coming back finds the same selection.

#include "base/state/state_holder.h"
#include "features/servers/server_route_args.h"
#include "shared/selection/list_backed_selection.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavru::servers {

enum class ContextKind { members, permissions };

struct ServerWorkspaceState {
    std::optional<ServerRouteArgs> server;
    std::optional<ChannelRouteArgs> channel;
    bool contextOpen = false;
    ContextKind contextKind = ContextKind::members;
    // The channel whose permission overrides the pane shows.
    std::optional<ChannelRouteArgs> permissionsChannel;
    // A channel the channel list scrolls into view once.
    std::optional<QString> revealChannelId;
    bool lostChannel = false;
    bool lostServer = false;

    bool operator==(const ServerWorkspaceState&) const = default;
};

class ServerWorkspaceCubit final : public Cubit<ServerWorkspaceState> {
public:
    ServerWorkspaceCubit() : Cubit(ServerWorkspaceState{}) {}

    // The same server again takes its fresher arguments and keeps the rest;
    // another server starts with no channel, the pane on members.
    void selectServer(const ServerRouteArgs& server);
    void selectChannel(const ChannelRouteArgs& channel);
    void clearChannel();
    // Selects the server (when it is another) and asks the channel list to
    // show the channel, without opening it.
    void revealChannel(const ServerRouteArgs& server, const QString& channelId);
    void clearReveal();
    // Opens the members pane, or closes it when it shows members.
    void toggleContext();
    void showMembers();
    void showPermissions(const ChannelRouteArgs& channel);
    void closeContext();
    // Empties the selection without the lost mark ("All servers", a server
    // left or deleted from its menu).
    void clearServer();
    void clearLostServer();
    void clearLostChannel();
    // The ids of the loaded server list: a selected server that was listed
    // and is gone now is dropped with the lost mark; one never listed yet
    // (just created or joined) stays.
    void reconcile(const QStringList& serverIds);
    // Follows renames and removals of one server's channels: `names` maps
    // every listed channel id to its name, `dropped` holds the ids that
    // vanished for reasons other than the user's own deletion.
    void reconcileChannels(const QString& serverId, const QHash<QString, QString>& names, const QSet<QString>& dropped);

private:
    void deselect(bool lost);
    // A state for another server: nothing of the old one, the pane kept
    // open or closed but on members.
    ServerWorkspaceState freshFor(const ServerRouteArgs& server) const;

    ListBackedSelection seen_;
};

// Opening a server (after creating or joining one, from a profile): on a
// window wide enough for the workspace the server is selected there and
// the answer is true (the caller shows the servers tab); otherwise false
// (the caller opens the server screen).
bool selectInWorkspace(ServerWorkspaceCubit& workspace, double windowWidth, double windowHeight,
                       const ServerRouteArgs& server);

}  // namespace kavru::servers
