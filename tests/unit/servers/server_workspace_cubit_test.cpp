/*
 * Exercises the state that remembers which server and channel are open, what the side pane shows
 * and which channel is to be revealed. The workspace tests bring a cubit into a known state, call
 * its verbs and compare single fields or the whole state. The reconcile calls feed in the current
 * server ids or channel names, and the tests pin down when a missing entry is dropped quietly and
 * when it also sets a lost flag. The last tests cover equality of the route arguments and the
 * window size needed to select in the workspace.
 */
#include "features/servers/server_workspace_cubit.h"

#include <gtest/gtest.h>

namespace kavru::servers {
namespace {

// The id alone decides whether a selection is new, so two calls with one id and different names
// act as a renamed server.
ServerRouteArgs workspaceServer(const char* id, const char* name = "Lab") {
    return ServerRouteArgs{id, name, ServerRole::member, Permissions{Permission::sendMessages}};
}

ChannelRouteArgs workspaceChannel(const char* serverId, const char* id, const char* name = "general") {
    return ChannelRouteArgs{serverId, id, name, QStringLiteral("Lab"), ServerRole::member, ChannelKind::text, {}};
}

// A workspace on server "s1" with channel "c1" open, the members pane open
// and a reveal request pending.
ServerWorkspaceCubit& busyWorkspace(ServerWorkspaceCubit& w) {
    // The order matters: selecting a different server empties the channel, so the server comes
    // first. The reveal comes last and targets the server already selected, which leaves c1 open.
    w.selectServer(workspaceServer("s1"));
    w.selectChannel(workspaceChannel("s1", "c1"));
    w.showMembers();
    w.revealChannel(workspaceServer("s1"), "c9");
    return w;
}

TEST(ServerWorkspaceCubit, SelectingTheSameServerOnlyRefreshesItsArguments) {
    ServerWorkspaceCubit w;
    busyWorkspace(w);
    w.selectServer(workspaceServer("s1", "Lab renamed"));
    EXPECT_EQ(w.state().server->serverName, "Lab renamed");
    EXPECT_EQ(w.state().channel->channelId, "c1");
    EXPECT_EQ(w.state().revealChannelId, QStringLiteral("c9"));
    EXPECT_TRUE(w.state().contextOpen);
}

TEST(ServerWorkspaceCubit, AnotherServerStartsEmptyWithThePaneKeptOnMembers) {
    ServerWorkspaceCubit w;
    busyWorkspace(w);
    w.showPermissions(workspaceChannel("s1", "c1"));
    w.selectServer(workspaceServer("s2"));
    // Built from the defaults, so the comparison also proves that the channel, the reveal request
    // and the permissions channel of s1 are gone.
    ServerWorkspaceState expected;
    expected.server = workspaceServer("s2");
    expected.contextOpen = true;
    EXPECT_EQ(w.state(), expected);
}

// A server can be selected before the list has caught up with it, so its absence counts as a loss
// only after reconcile has seen the id once. Here fresh survives the first call, is seen in the
// second and is dropped with the lost flag set in the third.
TEST(ServerWorkspaceCubit, ReconcileDropsOnlyAServerThatWasListedBefore) {
    ServerWorkspaceCubit w;
    w.selectServer(workspaceServer("fresh"));
    w.reconcile({"other"});
    EXPECT_TRUE(w.state().server.has_value()) << "never listed yet: kept";
    w.reconcile({"other", "fresh"});
    w.reconcile({"other"});
    EXPECT_FALSE(w.state().server.has_value());
    EXPECT_TRUE(w.state().lostServer);
    w.clearLostServer();
    EXPECT_FALSE(w.state().lostServer);

    // A new selection starts unseen again.
    w.selectServer(workspaceServer("fresh"));
    w.reconcile({"other"});
    EXPECT_TRUE(w.state().server.has_value());
}

TEST(ServerWorkspaceCubit, ClearServerNeverMarksTheServerLost) {
    ServerWorkspaceCubit w;
    busyWorkspace(w);
    // Lists s1 once, so that a later absence could count as a loss; clearing it by hand must still
    // leave the flag unset.
    w.reconcile({"s1"});
    w.clearServer();
    ServerWorkspaceState expected;
    expected.contextOpen = true;
    EXPECT_EQ(w.state(), expected);
}

// Toggle closes a pane that shows members, but over permissions it keeps the pane open and
// switches it. Toggling, closing and showing members all drop the permissions channel, so none
// stays behind in the state.
TEST(ServerWorkspaceCubit, ContextPaneVerbs) {
    struct Case {
        const char* name;
        std::function<void(ServerWorkspaceCubit&)> before;
        std::function<void(ServerWorkspaceCubit&)> verb;
        bool open;
        ContextKind kind;
        bool hasPermissionsChannel;
    };
    // Serves as the starting state in some rows and as the verb under test in another.
    const auto onPermissions = [](ServerWorkspaceCubit& w) { w.showPermissions(workspaceChannel("s1", "c1")); };
    const auto toggle = [](ServerWorkspaceCubit& w) { w.toggleContext(); };
    const Case cases[] = {
        {"toggle opens a closed pane", [](ServerWorkspaceCubit&) {}, toggle, true, ContextKind::members, false},
        {"toggle over permissions switches to members", onPermissions, toggle, true, ContextKind::members, false},
        {"toggle over members closes", [](ServerWorkspaceCubit& w) { w.showMembers(); }, toggle, false,
         ContextKind::members, false},
        {"permissions", [](ServerWorkspaceCubit&) {}, onPermissions, true, ContextKind::permissions, true},
        {"close drops the permissions channel", onPermissions, [](ServerWorkspaceCubit& w) { w.closeContext(); }, false,
         ContextKind::members, false},
        {"members drops the permissions channel", onPermissions, [](ServerWorkspaceCubit& w) { w.showMembers(); }, true,
         ContextKind::members, false},
    };
    for (const auto& c : cases) {
        ServerWorkspaceCubit w;
        w.selectServer(workspaceServer("s1"));
        c.before(w);
        c.verb(w);
        EXPECT_EQ(w.state().contextOpen, c.open) << c.name;
        EXPECT_EQ(w.state().contextKind, c.kind) << c.name;
        EXPECT_EQ(w.state().permissionsChannel.has_value(), c.hasPermissionsChannel) << c.name;
    }
}

TEST(ServerWorkspaceCubit, VerbsWithNothingToClearPublishNothing) {
    ServerWorkspaceCubit w;
    w.selectServer(workspaceServer("s1"));
    bool published = false;
    // Listening must not replay the current state either, or the flag would be set without any
    // verb having published.
    auto sub = w.stream().listen([&](const ServerWorkspaceState&) { published = true; });
    w.closeContext();
    w.clearReveal();
    w.clearLostServer();
    w.clearLostChannel();
    w.reconcileChannels("s1", {{"c1", "general"}}, {});
    // Lets queued deliveries run first, so that a late publication would still be caught by the
    // check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(published);
}

// The map goes from channel id to current name. Only the name of the open channel is replaced; the
// reveal request survives although c9 isn't in the map, and a second identical call leaves the
// state as it is.
TEST(ServerWorkspaceCubit, ReconcileChannelsFollowsARename) {
    ServerWorkspaceCubit w;
    busyWorkspace(w);
    w.reconcileChannels("s1", {{"c1", "lobby"}}, {});
    EXPECT_EQ(w.state().channel, workspaceChannel("s1", "c1", "lobby"));
    EXPECT_EQ(w.state().revealChannelId, QStringLiteral("c9"));
    const ServerWorkspaceState after = w.state();
    w.reconcileChannels("s1", {{"c1", "lobby"}}, {});
    EXPECT_EQ(w.state(), after);
}

// c1 is missing from the map in both rows, so it closes and the pending reveal goes with it. The
// rows differ only in the third argument: the lost flag is set when that set names c1.
TEST(ServerWorkspaceCubit, ReconcileChannelsOnAGoneOpenChannel) {
    struct Case {
        const char* name;
        QSet<QString> dropped;
        bool lost;
    };
    const Case cases[] = {
        {"deleted by the user", {}, false},
        {"dropped by someone else", {QStringLiteral("c1")}, true},
    };
    for (const auto& c : cases) {
        ServerWorkspaceCubit w;
        busyWorkspace(w);
        w.reconcileChannels("s1", {{"c2", "other"}}, c.dropped);
        EXPECT_FALSE(w.state().channel.has_value()) << c.name;
        EXPECT_FALSE(w.state().revealChannelId.has_value()) << c.name;
        EXPECT_EQ(w.state().lostChannel, c.lost) << c.name;
        EXPECT_TRUE(w.state().server.has_value()) << c.name;
    }
}

// c2 is among the dropped ids, yet the lost flag stays unset because it speaks for the open
// channel, which is still c1. The pane falls back to members instead of closing.
TEST(ServerWorkspaceCubit, ReconcileChannelsOnAGonePermissionsChannelShowsMembers) {
    ServerWorkspaceCubit w;
    w.selectServer(workspaceServer("s1"));
    w.selectChannel(workspaceChannel("s1", "c1"));
    w.showPermissions(workspaceChannel("s1", "c2"));
    w.reconcileChannels("s1", {{"c1", "general"}}, {QStringLiteral("c2")});
    EXPECT_TRUE(w.state().contextOpen);
    EXPECT_EQ(w.state().contextKind, ContextKind::members);
    EXPECT_FALSE(w.state().permissionsChannel.has_value());
    EXPECT_EQ(w.state().channel->channelId, "c1");
    EXPECT_FALSE(w.state().lostChannel);
}

TEST(ServerWorkspaceCubit, ReconcileChannelsOfAnotherServerChangesNothing) {
    ServerWorkspaceCubit w;
    busyWorkspace(w);
    const ServerWorkspaceState before = w.state();
    // The empty map and the dropped c1 would close the open channel if they came for s1. The
    // server id is what keeps another server's list from touching this selection.
    w.reconcileChannels("s2", {}, {QStringLiteral("c1")});
    EXPECT_EQ(w.state(), before);
}

// Each request replaces the pending one, from c9 to c3 to c4. Naming another server also selects
// it, and as with a plain selection it starts without an open channel.
TEST(ServerWorkspaceCubit, RevealChannel) {
    ServerWorkspaceCubit w;
    busyWorkspace(w);
    w.revealChannel(workspaceServer("s1"), "c3");
    EXPECT_EQ(w.state().channel->channelId, "c1") << "the selected server keeps its open channel";
    w.revealChannel(workspaceServer("s2"), "c4");
    EXPECT_FALSE(w.state().channel.has_value());
    EXPECT_EQ(w.state().server->serverId, "s2");
    EXPECT_EQ(w.state().revealChannelId, QStringLiteral("c4"));
    w.clearReveal();
    EXPECT_FALSE(w.state().revealChannelId.has_value());
}

// Equal arguments must hash alike, or a hashed container would treat them as two keys. The sets
// are filled in opposite order to show that order has no influence.
TEST(ServerRouteArgs, PermissionSetsCompareByContent) {
    ServerRouteArgs a = workspaceServer("s1");
    ServerRouteArgs b = workspaceServer("s1");
    a.permissions = Permissions{Permission::kickMembers, Permission::banMembers};
    b.permissions = Permissions{Permission::banMembers, Permission::kickMembers};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
}

// withChannelName returns a changed copy and leaves its source alone, so renaming there and back
// compares equal. An absent server name is a value of its own and differs from “Lab”.
TEST(ChannelRouteArgs, WithChannelNameAndServerName) {
    const ChannelRouteArgs a = workspaceChannel("s1", "c1");
    EXPECT_EQ(a.withChannelName("general"), a);
    const ChannelRouteArgs renamed = a.withChannelName("lobby");
    EXPECT_EQ(renamed.channelName, "lobby");
    EXPECT_EQ(renamed.withChannelName("general"), a);
    ChannelRouteArgs noServerName = a;
    noServerName.serverName.reset();
    EXPECT_NE(noServerName, a);
}

// Both limits are inclusive: 720 by 480 is just enough, while a width of 719 or a height of 479 is
// one short. When the call returns false, the workspace is left on its old server.
TEST(SelectInWorkspace, OnlyAWideWindowSelectsInTheWorkspace) {
    const struct {
        double width;
        double height;
        bool selected;
    } cases[] = {{1280, 800, true}, {720, 480, true}, {719, 800, false}, {1280, 479, false}};
    for (const auto& c : cases) {
        ServerWorkspaceCubit w;
        w.selectServer(workspaceServer("old"));
        w.selectChannel(workspaceChannel("old", "c1"));
        EXPECT_EQ(selectInWorkspace(w, c.width, c.height, workspaceServer("s1")), c.selected) << c.width;
        EXPECT_EQ(w.state().server->serverId, c.selected ? "s1" : "old") << c.width;
    }
}

}  // namespace
}  // namespace kavru::servers
