// Viewing state, screen routing and the handling of every response.

#include "core/notification/notification_handler.h"
#include "core/notification/notification_service.h"
#include "platform/notifications/fake_notification_facility.h"
#include "tests/support/loop_test.h"
#include "tests/unit/notification/notification_fakes.h"

#include "base/log/log.h"

#include <gtest/gtest.h>

namespace kavru::notification {
namespace {

using platform::NotificationResponse;
using platform::ResponseKind;

const QString kConv = QStringLiteral("0e5b7a2c-1d3f-4a6b-8c9d-0123456789ab");

class RouterTest : public kavru::test::LoopTest {
protected:
    test::FakeNavigator navigator;
    test::FakePanes panes;
    NotificationRouter router{navigator, panes};
};

TEST_F(RouterTest, ViewingLooksAtTheTopRouteAndThePanes) {
    const struct {
        const char* top;
        QStringList paneConversations;
        QStringList paneChannels;
        bool viewingConversation;
        bool viewingChannel;
    } cases[] = {
        {"/chat/X", {}, {}, true, false},
        {"/home", {"X"}, {}, true, false},
        {"/home", {"Y"}, {"C"}, false, false},
        {"/servers/S/channels/C", {}, {}, false, true},
        {"/servers/S/channels/D", {"X"}, {}, false, false},
        {"/servers", {}, {"C"}, false, true},
        {"/friends", {"X"}, {"C"}, false, false},
    };
    for (const auto& c : cases) {
        navigator.top = QString::fromUtf8(c.top);
        panes.conversations = c.paneConversations;
        panes.channels = c.paneChannels;
        EXPECT_EQ(router.isViewingConversation("X"), c.viewingConversation) << c.top;
        EXPECT_EQ(router.isViewingChannel("C"), c.viewingChannel) << c.top;
    }
    navigator.top = "/servers/S/channels/";
    EXPECT_FALSE(router.isViewingChannel(""));
}

TEST_F(RouterTest, OpeningAConversationGoesHomeThenPushes) {
    router.openConversation("not-a-uuid");
    EXPECT_TRUE(navigator.log.empty());
    router.openConversation(kConv);
    EXPECT_EQ(navigator.log, std::vector<QString>{"go /home"});
    drain();
    EXPECT_EQ(navigator.log, (std::vector<QString>{"go /home", "push /chat/" + kConv}));
    router.openConversation(kConv);  // already on top
    drain();
    EXPECT_EQ(navigator.log.size(), 2u);
    router.openConversation(kConv.toUpper());
    drain();
    EXPECT_EQ(navigator.log.size(), 4u);
}

TEST_F(RouterTest, OpeningAChannelDependsOnTheSizeClass) {
    ChannelTarget target;
    target.channelId = "C";
    target.channelName = "general";
    target.serverId = "S";
    target.serverName = "Club";
    ChannelTarget noServer = target;
    noServer.serverId.clear();
    router.openChannel(noServer);
    drain();
    EXPECT_TRUE(navigator.log.empty());

    const struct {
        std::optional<SizeClass> size;
        std::vector<QString> log;
    } cases[] = {
        {SizeClass::medium, {"go /home", "push /servers/S/channels/C"}},
        {std::nullopt, {"go /home", "push /servers/S/channels/C"}},
        {SizeClass::compact, {"go /home", "server /servers/S", "push /servers/S/channels/C"}},
    };
    for (const auto& c : cases) {
        navigator.log.clear();
        navigator.top = "/home";
        navigator.size = c.size;
        router.openChannel(target);
        drain();
        EXPECT_EQ(navigator.log, c.log);
        ASSERT_TRUE(navigator.lastExtra);
        EXPECT_EQ(navigator.lastExtra->channelName, "general");
    }
    navigator.log.clear();
    router.openChannel(target);  // on top already
    drain();
    EXPECT_TRUE(navigator.log.empty());
    navigator.top = "/home";
    router.openFriends();
    router.openFriends();
    EXPECT_EQ(navigator.log, std::vector<QString>{"go /friends"});
}

TEST_F(RouterTest, EveryReadOfOnScreenChangesIsOneListenerStream) {
    auto changes = router.onScreenChanges();
    int received = 0;
    auto subscription = changes.listen([&] { ++received; });
    EXPECT_THROW(changes.listen([] {}), std::logic_error);
    int other = 0;
    auto second = router.onScreenChanges().listen([&] { ++other; });
    navigator.go("/friends");
    panes.changes.add(1);
    drain();
    EXPECT_EQ(received, 2);
    EXPECT_EQ(other, 2);
    subscription.cancel();
    panes.changes.add(1);
    drain();
    EXPECT_EQ(received, 2);
    EXPECT_EQ(other, 3);
}

class HandlerTest : public kavru::test::LoopTest {
protected:
    NotificationResponse click(const QString& payload) {
        NotificationResponse r;
        r.kind = ResponseKind::selectedNotification;
        r.payload = payload;
        return r;
    }
    NotificationResponse action(const QString& payload, const QString& actionId, std::optional<QString> input = {}) {
        NotificationResponse r;
        r.kind = ResponseKind::selectedAction;
        r.payload = payload;
        r.actionId = actionId;
        r.input = std::move(input);
        return r;
    }

    platform::FakeNotificationFacility facility;
    test::FakeNavigator navigator;
    test::FakePanes panes;
    NotificationRouter router{navigator, panes};
    test::FakeWindow window;
    test::FakeReplies replies;
    test::FakeDirectory directory;
    ChannelTargets targets{directory};
    NotificationHandler handler{test::english(), facility, router, window, replies, replies, targets};
};

TEST_F(HandlerTest, RoutesEachPayloadAndAction) {
    directory.addChannel("S", "Club", "C", " ");
    const struct {
        NotificationResponse response;
        int raises;
        std::vector<QString> navigation;
        std::vector<QString> replies;
    } cases[] = {
        {click("act:reply:" + kConv + ":M"), 1, {"go /home", "push /chat/" + kConv}, {}},
        {action("act:reply:" + kConv + ":M", "kavru.reply", QStringLiteral(" ")), 0, {}, {"reply " + kConv + " [ ] M"}},
        {action("act:reply:" + kConv, "kavru.reply", QString()), 0, {}, {}},
        {action("act:chreply:C:5", "kavru.reply", QStringLiteral("ok")), 0, {}, {"chreply C [ok] 5"}},
        {click("act:chreply:C:5"), 1, {"go /home", "push /servers/S/channels/C"}, {}},
        {click("chan:gone"), 1, {}, {}},
        {click("friend:"), 1, {"go /friends"}, {}},
        {click("call:K"), 1, {}, {}},
        {click("act:retry:R"), 0, {}, {"retry R", "retry R"}},
        {action("act:retry:R", "kavru.retry"), 0, {}, {"retry R", "retry R"}},
        {click("{\"conv_id\":\"" + kConv + "\"}"), 0, {"go /home", "push /chat/" + kConv}, {}},
        {click("{\"other\":1}"), 0, {}, {}},
        {click("nonsense"), 0, {}, {}},
        {click(""), 0, {}, {}},
    };
    for (const auto& c : cases) {
        navigator.log.clear();
        navigator.top = "/friends-list";
        replies.log.clear();
        window.raises = 0;
        runTask(handler.handleNotificationResponse(c.response));
        drain();
        EXPECT_EQ(window.raises, c.raises) << c.response.payload.toStdString();
        EXPECT_EQ(navigator.log, c.navigation) << c.response.payload.toStdString();
        EXPECT_EQ(replies.log, c.replies) << c.response.payload.toStdString();
    }
}

TEST_F(HandlerTest, AReplyPayloadUnderAnotherActionUsesTheTypedText) {
    auto response = action("act:reply:" + kConv, "other");
    runTask(handler.handleNotificationResponse(response));
    EXPECT_TRUE(replies.log.empty());
    response.data[QStringLiteral("reply")] = QStringLiteral("typed");
    runTask(handler.handleNotificationResponse(response));
    EXPECT_EQ(replies.log, std::vector<QString>{"reply " + kConv + " [typed] -"});
}

TEST_F(HandlerTest, AFailedRaiseIsLoggedAndRoutingGoesOn) {
    std::vector<QString> lines;
    auto previous = log::setSink([&](log::Level, const QString& line) { lines.push_back(line); });
    window.failRaise = true;
    runTask(handler.handleNotificationResponse(click("friend:")));
    log::setSink(previous);
    EXPECT_EQ(navigator.log, std::vector<QString>{"go /friends"});
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().contains("window raise failed: no window"));
}

TEST_F(HandlerTest, ChannelTargetsSkipClosedServersAndFailures) {
    directory.addChannel("S1", "One", "A", "a");
    directory.addChannel("S2", "Two", "B", "  ");
    directory.servers[0].takenDown = TakenDown{};
    EXPECT_EQ(runTask(targets.of("A", "")), std::nullopt);
    const auto b = runTask(targets.of("B", ""));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->serverName, "Two");
    EXPECT_EQ(b->channelName, "channel");
    EXPECT_EQ(runTask(targets.of("B", "S1")), std::nullopt);
    directory.failServers = true;
    EXPECT_EQ(runTask(targets.of("B", "")), std::nullopt);
}

TEST_F(HandlerTest, TheLaunchResponseOpensOnceAfterARestoredSession) {
    facility.launch = click("friend:");
    NotificationService service(handler);
    runTask(service.startSession());
    runTask(service.startSession());
    EXPECT_EQ(facility.initializeCount, 1);
    EXPECT_TRUE(navigator.log.empty());  // held, not routed at once
    runTask(service.openLaunchNotification());
    runTask(service.openLaunchNotification());
    EXPECT_EQ(navigator.log, std::vector<QString>{"go /friends"});

    NotificationService forgetful(handler);
    runTask(forgetful.initialize());
    forgetful.forgetLaunchNotification();
    runTask(forgetful.openLaunchNotification());
    EXPECT_EQ(navigator.log.size(), 1u);

    // Clicks reach the handler once the facility is initialised.
    navigator.top = "/home";
    runTask(facility.respond(click("friend:")));
    EXPECT_EQ(navigator.log.size(), 2u);
}

TEST_F(HandlerTest, ClearAllNeverFails) {
    ShownNotifications shownNotifications(facility);
    facility.failCancel = true;
    runTask(shownNotifications.clearAll());
    EXPECT_EQ(facility.cancelAllCount, 1);
}

}  // namespace
}  // namespace kavru::notification
