/*
 * Exercises the facade of an open server page as the server list, the channel lists and the user's
 * own actions change under it. showList publishes a new list and drains; the page compares it with
 * its own server s1 and either stays, leaves, or asks whether the user is still a member.
 * PageRouterFake logs each move as a string and keeps such questions open until a test completes
 * them, so lists can arrive in between. Moves and toasts are checked together, since leaving must
 * happen once and with the right message or none.
 */
#include "features/servers/server_page_screen.h"

#include "base/async/completer.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/servers/servers_testbed.h"
#include "tests/fakes/servers/workspace_fakes.h"
#include "tests/support/loop_test.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <deque>

namespace kavru::servers {
namespace {

using test::fakeChannel;

// The router as the server screen sees it, and the membership questions
// it asked, answered by the test.
class PageRouterFake final : public ServersNavigator, public community::ServerMembership {
public:
    void openServer(const ServerRouteArgs&) override {}
    void pushJoinServer(const QString&) override {}
    void pushCreateServer() override {}
    void back() override { moves << QStringLiteral("back"); }
    void goServerList() override { moves << QStringLiteral("go:/servers"); }
    void pushServerMembers(const ServerRouteArgs& args) override {
        moves << QStringLiteral("members:") + args.serverName;
    }
    void pushServerInvite(const ServerRouteArgs& args) override { moves << QStringLiteral("invite:") + args.serverId; }
    void pushServerRoles(const ServerRouteArgs& args) override { moves << QStringLiteral("roles:") + args.serverId; }
    // Besides the move, this keeps the members object handed along, so a test can check that the
    // page passes one to the channel screen.
    void pushChannel(const ChannelPush& push) override {
        moves << QStringLiteral("channel:") + push.channel.channelId + QStringLiteral(":") +
                     push.channel.serverName.value_or(QString());
        sharedMembers = push.members;
    }
    QString topLocation() const override { return top; }

    QCoro::Task<std::optional<ServerSummary>> memberOf(QString) override {
        // Each call adds its own completer, and the answer is taken from it before the coroutine
        // suspends. By the time it resumes, back() may already belong to a later question.
        questions.emplace_back();
        auto answer = questions.back().future();
        co_return co_await std::move(answer);
    }

    QStringList moves;
    QString top = QStringLiteral("/servers/s1");
    // A deque, because adding at the end leaves references to the earlier, still open completers
    // valid.
    std::deque<Completer<std::optional<ServerSummary>>> questions;
    community::ServerMembersBloc* sharedMembers = nullptr;
};

class ServerPageFacadeTest : public kavru::test::LoopTest {
protected:
    ServerPageFacadeTest() : theme(clock) {}

    // The list and the router are each passed twice, for two separate roles. All of them are
    // fixture members, so they outlive a page held in a test body. The new spy drops the toasts of
    // any earlier page.
    std::unique_ptr<ServerPageFacade> makePage() {
        auto page =
            std::make_unique<ServerPageFacade>(ServerPageDeps{list, list, router, channels, members, router, theme},
                                               ServerRouteArgs{"s1", "Lab", ServerRole::member, std::nullopt});
        toasts = std::make_unique<QSignalSpy>(page.get(), &ServerPageFacade::toast);
        return page;
    }

    void showList(const QStringList& ids, const QString& name = QStringLiteral("Lab")) {
        community::ServerListReady ready;
        for (const QString& id : ids) ready.servers.push_back({id, ServerRole::member, name, std::nullopt});
        list.set(std::move(ready));
        drain();
    }

    QStringList toastTexts() const {
        QStringList out;
        for (const auto& call : *toasts) out << call.at(0).toString();
        return out;
    }

    ThemeController theme;
    test::ScriptedServerList list;
    PageRouterFake router;
    test::FakeServerChannelLists channels;
    test::FakeServerMembers members;
    std::unique_ptr<QSignalSpy> toasts;
};

const QString kGoneLine = QStringLiteral("This server is gone, or you're no longer in it.");

TEST_F(ServerPageFacadeTest, AServerDeletedWhileOpenLeavesOnceWithTheToast) {
    auto page = makePage();
    // The page must see s1 in a list once. Only then does its absence from the next list mean it
    // is gone, with no question asked; the third list must not make it leave again.
    showList({"s1"});
    showList({"s2"});
    showList({"s3"});
    EXPECT_EQ(router.moves, QStringList{"go:/servers"});
    EXPECT_EQ(toastTexts(), QStringList{kGoneLine});
}

TEST_F(ServerPageFacadeTest, AServerNotYetListedIsAskedAboutFirst) {
    const struct {
        const char* name;
        bool member;
        QStringList moves;
    } cases[] = {{"still a member", true, {}}, {"not a member", false, {"go:/servers"}}};
    for (const auto& c : cases) {
        router.moves.clear();
        router.questions.clear();
        // Takes the previous case's list away before the new page is made, so the page starts
        // without one and s2 is the first list it sees.
        list.set(community::ServerListInitial{});
        drain();
        auto page = makePage();
        showList({"s2"});
        // Guards the front() call below, which must not run on an empty queue.
        ASSERT_FALSE(router.questions.empty()) << c.name;
        EXPECT_TRUE(router.moves.isEmpty()) << c.name << ": no gone toast while asking";
        ServerSummary lab;
        lab.id = QStringLiteral("s1");
        // An empty answer means the user is no longer a member. A summary keeps the page open.
        router.questions.front().complete(c.member ? std::optional<ServerSummary>(lab) : std::nullopt);
        drain();
        EXPECT_EQ(router.moves, c.moves) << c.name;
        EXPECT_EQ(toastTexts(), c.member ? QStringList{} : QStringList{kGoneLine}) << c.name;
    }
}

TEST_F(ServerPageFacadeTest, ListsArrivingWhileAskingCollapseIntoOneMoreQuestion) {
    auto page = makePage();
    showList({"s2"});
    showList({"s3"});
    showList({"s4"});
    ASSERT_EQ(router.questions.size(), 1u);
    router.questions.front().complete(std::nullopt);
    drain();
    // The first answer already closes the screen: no further question.
    EXPECT_EQ(router.questions.size(), 1u);

    // Starts the second half from an empty log. The first page is still alive and also receives
    // these lists, so the counts below hold only if it stays silent after leaving.
    router.questions.clear();
    router.moves.clear();
    list.set(community::ServerListInitial{});
    drain();
    auto second = makePage();
    showList({"s2"});
    showList({"s3"});
    // The list with s2 opens question one; s3 and s4 arrive while it is pending and ask nothing
    // themselves. Once it is answered, a single second question stands for both, and answering
    // that one leaves the total at 2.
    showList({"s4"});
    ServerSummary lab;
    lab.id = QStringLiteral("s1");
    router.questions.front().complete(lab);
    drain();
    ASSERT_EQ(router.questions.size(), 2u) << "one more question for the lists that came meanwhile";
    router.questions.back().complete(lab);
    drain();
    EXPECT_EQ(router.questions.size(), 2u);
    EXPECT_TRUE(router.moves.isEmpty());
}

TEST_F(ServerPageFacadeTest, AFailedQuestionKeepsTheScreen) {
    auto page = makePage();
    showList({"s2"});
    // An offline failure says nothing about membership, so it must not be treated as an answer of
    // "not a member".
    router.questions.front().fail(test::serversTestFailure(QStringLiteral("offline"), 0));
    drain();
    EXPECT_TRUE(router.moves.isEmpty());
    EXPECT_TRUE(toastTexts().isEmpty());
}

TEST_F(ServerPageFacadeTest, ARenameReachesTheHeaderAndTheRoutesOpenedAfter) {
    auto page = makePage();
    // The route opened the page as "Lab"; the newer name from the list has to replace it in the
    // header and in later routes.
    showList({"s1"}, "Lab two");
    EXPECT_EQ(page->serverName(), "Lab two");
    // Puts c1 into the channel view first, because openChannel receives nothing but its id.
    channels.of("s1").set(ServerChannelsView{true, {fakeChannel("c1", "general")}, {}, std::nullopt});
    drain();
    page->openChannel("c1");
    page->openMembers();
    EXPECT_EQ(router.moves, (QStringList{"channel:c1:Lab two", "members:Lab two"}));
    EXPECT_NE(router.sharedMembers, nullptr);
}

TEST_F(ServerPageFacadeTest, ADroppedChannelOnTopIsClosedWithTheToast) {
    // The screen closes only when the top location is exactly the dropped channel of this server.
    // A page above the channel, the same channel id under another server, and a channel that still
    // exists are all left alone.
    const struct {
        const char* top;
        bool closed;
    } cases[] = {
        {"/servers/s1/channels/c1", true},
        {"/servers/s1/channels/c1/permissions", false},
        {"/servers/s2/channels/c1", false},
        {"/servers/s1/channels/c2", false},
    };
    for (const auto& c : cases) {
        router.moves.clear();
        auto page = makePage();
        router.top = QString::fromUtf8(c.top);
        channels.of("s1").set(ServerChannelsView{true, {fakeChannel("c2", "general")}, {"c1"}, std::nullopt});
        drain();
        EXPECT_EQ(router.moves, c.closed ? QStringList{"back"} : QStringList{}) << c.top;
        EXPECT_EQ(toastTexts(),
                  c.closed ? QStringList{"This channel is gone, or you can no longer see it."} : QStringList{})
            << c.top;
    }
}

TEST_F(ServerPageFacadeTest, LeavingFromTheOwnCardGoesToTheListQuietly) {
    auto page = makePage();
    showList({"s1"});
    // The leave goes through the page's own members object, which is how the page can know that
    // the departure was intended.
    page->members().add(community::ServerLeaveRequested{});
    drain();
    // The list without s1 would normally count as a deleted server. After a leave it must add
    // neither a second move nor a toast.
    showList({});
    EXPECT_EQ(router.moves, QStringList{"go:/servers"});
    EXPECT_TRUE(toastTexts().isEmpty());
}

TEST_F(ServerPageFacadeTest, LeavingFromTheMenuClosesWithoutAToastLater) {
    auto page = makePage();
    showList({"s1"});
    // The page is told in advance that its server will vanish. It goes back at once and stays
    // quiet when the shorter list arrives, though the object is still alive.
    page->closeAfterGone();
    showList({});
    EXPECT_EQ(router.moves, QStringList{"back"});
    EXPECT_TRUE(toastTexts().isEmpty());
}

}  // namespace
}  // namespace kavru::servers
