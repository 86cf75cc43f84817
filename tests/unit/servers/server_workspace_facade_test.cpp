/*
 * Runs the server workspace facade against scripted fakes for the server list, channels, members
 * and channel panes, with a real workspace cubit in between. A typical test selects a server,
 * pushes rows through a fake and drains the loop, then reads the facade's properties, its toasts
 * or what the fakes recorded. Changes travel both ways: user actions reach the cubit and the
 * fakes, and new lists can rename the selection, drop it or open a default channel. Two plain
 * tests at the start cover the layout widths and the choice of that default.
 */
#include "features/servers/server_workspace_screen.h"

#include "features/shell/shell_routes.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/servers/servers_testbed.h"
#include "tests/fakes/servers/workspace_fakes.h"
#include "tests/support/loop_test.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kavru::servers {
namespace {

using test::fakeChannel;
using test::fakeMember;

class ServerWorkspaceFacadeTest : public kavru::test::LoopTest {
protected:
    ServerWorkspaceFacadeTest() : theme(clock) {
        // The server list is ready before the facade is built, so the tests can select a server
        // straight away. The spy is attached last and counts only toasts raised after
        // construction.
        showServerRows({"s1", "s2"});
        facade = std::make_unique<ServerWorkspaceFacade>(list, workspace, channels, members, panes, voice, theme);
        toasts = std::make_unique<QSignalSpy>(facade.get(), &ServerWorkspaceFacade::toast);
    }

    // Only the first id gets firstName; the others are named after their id. The rows carry no
    // permission set, so a test that depends on permissions has to build its own list.
    void showServerRows(const QStringList& ids, const QString& firstName = QStringLiteral("Lab")) {
        community::ServerListReady ready;
        for (const QString& id : ids)
            ready.servers.push_back({id, ServerRole::member, id == ids.first() ? firstName : id, std::nullopt});
        list.set(std::move(ready));
        drain();
    }

    // An open channel that is missing from the rows raises a toast when its id is in dropped. The
    // tests select the server before calling this.
    void showChannels(const QString& serverId, std::vector<ChannelSummary> rows, QSet<QString> dropped = {}) {
        ServerChannelsView view;
        view.ready = true;
        view.rows = std::move(rows);
        view.dropped = std::move(dropped);
        channels.of(serverId).set(std::move(view));
        drain();
    }

    QStringList toastTexts() const {
        QStringList out;
        for (const auto& call : *toasts) out << call.at(0).toString();
        return out;
    }

    ThemeController theme;
    test::ScriptedServerList list;
    ServerWorkspaceCubit workspace;
    test::FakeServerChannelLists channels;
    test::FakeServerMembers members;
    test::FakeChannelPanes panes;
    shell::NoVoiceFurniture voice;
    // Declared after the fakes it was given, so it's destroyed before them; on its way out it
    // still closes its open view through panes.
    std::unique_ptr<ServerWorkspaceFacade> facade;
    std::unique_ptr<QSignalSpy> toasts;
};

// Each bound belongs to the wider layout: 720 is already split and 960 already docked. NaN reaches
// neither bound and gives single.
TEST(ServerWorkspaceLayout, ByTheWorkspaceWidth) {
    const struct {
        double width;
        const char* layout;
    } cases[] = {{719.9, "single"}, {720, "split"}, {959.9, "split"}, {960, "docked"}, {std::nan(""), "single"}};
    for (const auto& c : cases) EXPECT_EQ(serverWorkspaceLayoutName(c.width), c.layout) << c.width;
}

// Only a text channel named exactly “general” is preferred, so the voice channel of that name is
// passed over. In the second row “General” is picked because it's the first text channel, not for
// its name.
TEST(ServerWorkspaceDefaultChannel, GeneralExactlyElseTheFirstTextChannel) {
    const struct {
        const char* name;
        std::vector<ChannelSummary> rows;
        const char* picked;
    } cases[] = {
        {"general among others",
         {fakeChannel("v", "general", ChannelKind::voice), fakeChannel("a", "news"), fakeChannel("g", "general")},
         "g"},
        {"no exact general", {fakeChannel("v", "talk", ChannelKind::voice), fakeChannel("a", "General")}, "a"},
        {"secret channels are not picked", {fakeChannel("x", "general", ChannelKind::secret)}, ""},
        {"voice only", {fakeChannel("v", "general", ChannelKind::voice)}, ""},
    };
    for (const auto& c : cases) {
        const ChannelSummary* pick = defaultChannelOf(c.rows);
        // No pick becomes a null QString, which compares equal to the empty text in the table.
        EXPECT_EQ(pick ? pick->id : QString(), QString::fromUtf8(c.picked)) << c.name;
    }
}

TEST_F(ServerWorkspaceFacadeTest, TheWideLayoutsOpenTheDefaultChannelTheSingleOneDoesNot) {
    for (const char* layout : {"single", "split"}) {
        // Without this the second pass would select s1 again, which only refreshes the existing
        // selection instead of starting a new one.
        workspace.clearServer();
        drain();
        facade->setLayout(layout);
        facade->selectServer("s1");
        drain();
        showChannels("s1", {fakeChannel("a", "news"), fakeChannel("g", "general")});
        EXPECT_EQ(facade->channelId(), layout == QLatin1String("split") ? "g" : "") << layout;
    }
}

// The list without r closes the channel and raises the toast, and the facade then clears the
// cubit's lost flag. That keeps the following list from raising the same toast again.
TEST_F(ServerWorkspaceFacadeTest, AnOpenChannelDeletedBySomeoneElseToastsOnceAndTheDefaultReturns) {
    facade->setLayout("docked");
    facade->selectServer("s1");
    drain();
    showChannels("s1", {fakeChannel("g", "general"), fakeChannel("r", "random")});
    facade->openChannel("r");
    drain();
    ASSERT_EQ(facade->channelId(), "r");
    showChannels("s1", {fakeChannel("g", "general")}, {QStringLiteral("r")});
    EXPECT_EQ(toastTexts(), QStringList{"This channel is gone, or you can no longer see it."});
    EXPECT_FALSE(workspace.state().lostChannel);
    // The next ready list opens the default channel again.
    showChannels("s1", {fakeChannel("g", "general")});
    EXPECT_EQ(facade->channelId(), "g");
    EXPECT_EQ(toastTexts(), QStringList{"This channel is gone, or you can no longer see it."});
}

// Opening another channel closes the previous view, and the fake records both lists in order, so a
// leaked or doubly opened view shows up as a wrong sequence.
TEST_F(ServerWorkspaceFacadeTest, TheOpenTextChannelsViewIsInThePaneAndClosedWhenItGoes) {
    QSignalSpy paneChanges(facade.get(), &ServerWorkspaceFacade::channelPaneChanged);
    facade->setLayout("docked");
    facade->selectServer("s1");
    drain();
    ChannelSummary voice = fakeChannel("v", "lounge");
    voice.kind = ChannelKind::voice;
    showChannels("s1", {fakeChannel("g", "general"), fakeChannel("r", "random"), voice});
    // The default channel's view.
    ASSERT_NE(facade->channelPane(), nullptr);
    EXPECT_EQ(facade->channelPane()->objectName(), "g");
    EXPECT_EQ(facade->channelPaneQml(), "qrc:/fake/ChannelView.qml");
    facade->openChannel("r");
    drain();
    EXPECT_EQ(facade->channelPane()->objectName(), "r");
    EXPECT_EQ(panes.closed, QStringList{"g"});
    // A channel kind without a view in the pane.
    facade->openChannel("v");
    drain();
    EXPECT_EQ(facade->channelPane(), nullptr);
    EXPECT_TRUE(facade->channelPaneQml().isEmpty());
    EXPECT_EQ(panes.closed, (QStringList{"g", "r"}));
    EXPECT_EQ(panes.opened, (QStringList{"g", "r"}));
    // The three changes are none to g, g to r, and r to none for the voice channel.
    EXPECT_EQ(paneChanges.size(), 3);
    // The same channel again keeps its view.
    facade->openChannel("r");
    drain();
    facade->openChannel("r");
    drain();
    // r appears twice because it was reopened after the voice channel; the repeated openChannel
    // call adds nothing.
    EXPECT_EQ(panes.opened, (QStringList{"g", "r", "r"}));
    // Destroying the facade must close the view that is still open, which accounts for the second
    // r in the closed list.
    facade.reset();
    EXPECT_EQ(panes.closed, (QStringList{"g", "r", "r"}));
}

TEST_F(ServerWorkspaceFacadeTest, ASelectedServerThatLeavesTheListToastsOnce) {
    facade->selectServer("s2");
    drain();
    // A selected server has to be seen in a list before its absence counts as a loss, so s2 is
    // listed once more after being selected.
    showServerRows({"s1", "s2"});
    showServerRows({"s1"});
    showServerRows({"s1"});
    EXPECT_FALSE(facade->hasServer());
    EXPECT_EQ(toastTexts(), QStringList{"This server is gone, or you're no longer in it."});
}

// The view carries rows and a failure at the same time, and the facade must expose both, so an
// error doesn't empty the list the user already has.
TEST_F(ServerWorkspaceFacadeTest, AFailedChannelReadKeepsTheRowsUnderItsLine) {
    facade->selectServer("s1");
    drain();
    ServerChannelsView view;
    view.ready = true;
    view.rows = {fakeChannel("g", "general")};
    view.failure = community::FailureText::of(test::serversTestFailure(QStringLiteral("offline"), 0));
    channels.of("s1").set(std::move(view));
    drain();
    EXPECT_EQ(facade->channelsFailure(), "Couldn't reach the server. Check your connection.");
    EXPECT_EQ(facade->channelRows().value(0).toMap().value("id").toString(), "g");
    facade->retryChannels();
    EXPECT_GT(channels.of("s1").refreshes, 0);
}

TEST_F(ServerWorkspaceFacadeTest, ARenamedServerReachesTheSelection) {
    facade->selectServer("s1");
    drain();
    // The id is still s1, so the new name refreshes the selection in place.
    showServerRows({"s1", "s2"}, "Lab two");
    EXPECT_EQ(facade->serverName(), "Lab two");
}

// The exact lists also show that each server is opened only once, in the order of selection.
TEST_F(ServerWorkspaceFacadeTest, EachServerGetsItsOwnListsAndMembers) {
    facade->selectServer("s1");
    drain();
    facade->selectServer("s2");
    drain();
    EXPECT_EQ(channels.opened, (QStringList{"s1", "s2"}));
    EXPECT_EQ(members.made, (QStringList{"s1", "s2"}));
}

// The third member is a bot and isn't counted, which gives 2 people out of 3 members.
TEST_F(ServerWorkspaceFacadeTest, MembersPaneShowsPeopleAndTheFailureWithTryAgain) {
    members.members = {fakeMember("u-me", "ada"), fakeMember("u-2", "bob"), fakeMember("b-1", "helper", true)};
    facade->selectServer("s1");
    drain();
    EXPECT_EQ(facade->membersPhase(), "ready");
    EXPECT_EQ(facade->peopleCount(), 2);
    EXPECT_EQ(facade->memberRows().first().toMap().value("name").toString(), "ada (you)");

    // Set before s2 is selected, so that its first read fails. Clearing the failure changes
    // nothing on the page by itself; the retry reads again and brings the rows back.
    members.failure = test::serversTestFailure(QString(), 503);
    facade->selectServer("s2");
    drain();
    EXPECT_EQ(facade->membersPhase(), "error");
    EXPECT_EQ(facade->membersFailure(), "Kavru isn't answering right now. Try again in a moment.");
    members.failure = nullptr;
    facade->retryMembers();
    drain();
    EXPECT_EQ(facade->membersPhase(), "ready");
    EXPECT_EQ(facade->memberRows().value(1).toMap().value("name").toString(), "bob");
}

TEST_F(ServerWorkspaceFacadeTest, AMembersPaneCardOffersWhatTheServerRowAllows) {
    community::ServerListReady ready;
    // This row grants kickMembers alone, and the card must offer exactly that one verb.
    ready.servers.push_back({"s1", ServerRole::member, "Lab", Permissions{Permission::kickMembers}});
    list.set(std::move(ready));
    members.members = {fakeMember("u-me", "ada"), fakeMember("u-2", "bob")};
    facade->selectServer("s1");
    drain();
    QStringList kinds;
    for (const QVariant& verb : facade->card("u-2").value("verbs").toList())
        kinds << verb.toMap().value("kind").toString();
    EXPECT_EQ(kinds, QStringList{"kick"});
    EXPECT_TRUE(facade->card("nobody").isEmpty());
    // The empty text is returned at once, while the recorded act is checked after the drain, when
    // the loop has had its chance to run it.
    EXPECT_EQ(facade->runVerb("u-2", "kick"), "");
    drain();
    EXPECT_EQ(members.acts, QStringList{"kick:u-2"});
}

// The selection empties on the leave request itself, without a new server list, and must not raise
// the toast used for a server that disappeared.
TEST_F(ServerWorkspaceFacadeTest, LeavingFromTheOwnCardEmptiesTheSelectionQuietly) {
    facade->selectServer("s1");
    drain();
    ASSERT_NE(facade->members(), nullptr);
    facade->members()->add(community::ServerLeaveRequested{});
    drain();
    EXPECT_FALSE(facade->hasServer());
    EXPECT_TRUE(toastTexts().isEmpty());
}

// Opening is refused when the readers are known and don't include the user: inner lists u-me,
// outer lists someone else. A secret channel without a reader list still opens.
TEST_F(ServerWorkspaceFacadeTest, ASecretChannelOpensOnlyForItsReaders) {
    ChannelSummary reading = fakeChannel("in", "inner", ChannelKind::secret);
    reading.readers = ReaderList{{"u-me"}, 1, true, {}};
    ChannelSummary outside = fakeChannel("out", "outer", ChannelKind::secret);
    outside.readers = ReaderList{{"u-2"}, 1, false, {}};
    const ChannelSummary unknown = fakeChannel("bare", "bare", ChannelKind::secret);
    facade->selectServer("s1");
    drain();
    showChannels("s1", {reading, outside, unknown});
    const struct {
        const char* id;
        const char* open;
    } cases[] = {{"in", "in"}, {"out", ""}, {"bare", "bare"}};
    for (const auto& c : cases) {
        // Empties the selection, so a refused channel shows up as an empty id instead of the one
        // opened before.
        workspace.clearChannel();
        facade->openChannel(c.id);
        EXPECT_EQ(facade->channelId(), c.open) << c.id;
    }
}

// The cubit keeps the open channel on a reveal within the same server, so it's the facade that
// closes r in the single layout. Docked keeps r open.
TEST_F(ServerWorkspaceFacadeTest, ARevealInTheSingleLayoutShowsTheChannelList) {
    for (const char* layout : {"single", "docked"}) {
        workspace.clearServer();
        drain();
        facade->setLayout(layout);
        facade->selectServer("s1");
        drain();
        showChannels("s1", {fakeChannel("g", "general"), fakeChannel("r", "random")});
        facade->openChannel("r");
        drain();
        // The server was selected above, so the optional holds a value, and passing the same
        // server avoids a switch that would empty the channel in both layouts.
        workspace.revealChannel(*workspace.state().server, "g");
        drain();
        EXPECT_EQ(facade->hasChannel(), layout != QLatin1String("single")) << layout;
    }
}

}  // namespace
}  // namespace kavru::servers
