/*
 * Holds what the server workspace shows: the selected server and channel, a channel to reveal, and
 * the side context with members or a channel's permissions. Changes are made on a copy or a fresh
 * state and emitted whole, so listeners do not see a half-made change. The user's choices come in
 * through the select, show and clear methods, while the reconcile methods compare the selection
 * with the current lists. What vanished is reported through lostServer and lostChannel, which stay
 * set until a later change or their clear method resets them.
 */
#include "features/servers/server_workspace_cubit.h"

#include "shared/design/shell_size.h"

namespace kavru::servers {

namespace {

bool sameServer(const ServerWorkspaceState& s, const QString& serverId) {
    return s.server && s.server->serverId == serverId;
}

// A channel of `serverId` looked up in the listed names: none when gone,
// else the arguments under the listed name. Channels of other servers stay.
std::optional<ChannelRouteArgs> followedChannel(const std::optional<ChannelRouteArgs>& channel, const QString& serverId,
                                                const QHash<QString, QString>& names) {
    // With c1 listed as "general", a channel c1 held as "chat" comes back named "general", while
    // an unlisted c2 of the same server comes back as none.
    if (!channel || channel->serverId != serverId) return channel;
    const auto it = names.constFind(channel->channelId);
    if (it == names.constEnd()) return std::nullopt;
    return channel->withChannelName(*it);
}

}  // namespace

ServerWorkspaceState ServerWorkspaceCubit::freshFor(const ServerRouteArgs& server) const {
    ServerWorkspaceState next;
    next.server = server;
    // Whether the context is open outlives a change of server; the channel, the context's kind and
    // the reveal start from their defaults.
    next.contextOpen = state().contextOpen;
    return next;
}

void ServerWorkspaceCubit::selectServer(const ServerRouteArgs& server) {
    // Selecting the same server again just refreshes its arguments, so the open channel and
    // context stay.
    if (sameServer(state(), server.serverId)) {
        ServerWorkspaceState next = state();
        next.server = server;
        next.lostChannel = false;
        emitState(std::move(next));
        return;
    }
    // seen_ belongs to the previous server, so it restarts before the new one is announced.
    seen_.restart();
    emitState(freshFor(server));
}

void ServerWorkspaceCubit::selectChannel(const ChannelRouteArgs& channel) {
    ServerWorkspaceState next = state();
    next.channel = channel;
    next.lostChannel = false;
    emitState(std::move(next));
}

void ServerWorkspaceCubit::clearChannel() {
    ServerWorkspaceState next = state();
    next.channel.reset();
    next.lostChannel = false;
    emitState(std::move(next));
}

void ServerWorkspaceCubit::revealChannel(const ServerRouteArgs& server, const QString& channelId) {
    ServerWorkspaceState next;
    if (sameServer(state(), server.serverId)) {
        next = state();
        next.server = server;
        next.lostChannel = false;
    } else {
        seen_.restart();
        next = freshFor(server);
    }
    next.revealChannelId = channelId;
    emitState(std::move(next));
}

void ServerWorkspaceCubit::clearReveal() {
    if (!state().revealChannelId) return;
    ServerWorkspaceState next = state();
    next.revealChannelId.reset();
    next.lostChannel = false;
    emitState(std::move(next));
}

void ServerWorkspaceCubit::toggleContext() {
    ServerWorkspaceState next = state();
    // Closes the context just when it already shows members. When open on permissions it stays
    // open and switches to members, and when closed it opens on members.
    next.contextOpen = !(state().contextOpen && state().contextKind == ContextKind::members);
    next.contextKind = ContextKind::members;
    next.permissionsChannel.reset();
    next.lostChannel = false;
    emitState(std::move(next));
}

void ServerWorkspaceCubit::showMembers() {
    ServerWorkspaceState next = state();
    next.contextOpen = true;
    next.contextKind = ContextKind::members;
    next.permissionsChannel.reset();
    next.lostChannel = false;
    emitState(std::move(next));
}

void ServerWorkspaceCubit::showPermissions(const ChannelRouteArgs& channel) {
    ServerWorkspaceState next = state();
    next.contextOpen = true;
    next.contextKind = ContextKind::permissions;
    next.permissionsChannel = channel;
    next.lostChannel = false;
    emitState(std::move(next));
}

void ServerWorkspaceCubit::closeContext() {
    if (!state().contextOpen) return;
    ServerWorkspaceState next = state();
    next.contextOpen = false;
    next.contextKind = ContextKind::members;
    next.permissionsChannel.reset();
    next.lostChannel = false;
    emitState(std::move(next));
}

void ServerWorkspaceCubit::clearServer() {
    deselect(false);
}

void ServerWorkspaceCubit::clearLostServer() {
    if (!state().lostServer) return;
    ServerWorkspaceState next = state();
    next.lostServer = false;
    emitState(std::move(next));
}

void ServerWorkspaceCubit::clearLostChannel() {
    if (!state().lostChannel) return;
    ServerWorkspaceState next = state();
    next.lostChannel = false;
    emitState(std::move(next));
}

void ServerWorkspaceCubit::deselect(bool lost) {
    seen_.restart();
    ServerWorkspaceState next;
    next.contextOpen = state().contextOpen;
    next.lostServer = lost;
    emitState(std::move(next));
}

void ServerWorkspaceCubit::reconcile(const QStringList& serverIds) {
    if (!state().server) return;
    // Absence from the list alone does not decide; seen_ judges it, and a server dropped here is
    // marked as lost, unlike one cleared through clearServer.
    if (seen_.forgets(serverIds.contains(state().server->serverId))) deselect(true);
}

void ServerWorkspaceCubit::reconcileChannels(const QString& serverId, const QHash<QString, QString>& names,
                                             const QSet<QString>& dropped) {
    const ServerWorkspaceState& now = state();
    const std::optional<ChannelRouteArgs> permissions = followedChannel(now.permissionsChannel, serverId, names);
    const bool permissionsLost = now.permissionsChannel && !permissions;
    const std::optional<ChannelRouteArgs> channel = followedChannel(now.channel, serverId, names);

    ServerWorkspaceState next = now;
    next.permissionsChannel = permissions;
    // The context stays open and falls back to members, since the channel whose permissions it
    // showed is gone.
    if (permissionsLost) next.contextKind = ContextKind::members;
    if (!now.channel || channel) {
        next.channel = channel;
    } else {
        next.channel.reset();
        next.revealChannelId.reset();
        next.lostServer = false;
        // A selected channel missing from names is closed in either case, but is flagged as lost
        // just when dropped names it. With c2 selected, names holding c1 and dropped holding c2,
        // the flag is set; with dropped empty, c2 closes without it.
        next.lostChannel = dropped.contains(now.channel->channelId);
    }
    emitState(std::move(next));
}

bool selectInWorkspace(ServerWorkspaceCubit& workspace, double windowWidth, double windowHeight,
                       const ServerRouteArgs& server) {
    // False means the window has no room for the desktop surfaces and the workspace is untouched,
    // so the caller must open the server another way.
    if (!desktopSurfacesOf(windowWidth, windowHeight)) return false;
    workspace.selectServer(server);
    return true;
}

}  // namespace kavru::servers
