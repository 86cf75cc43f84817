// Alice messages Bob while Bob's window is not focused: Bob's client draws
// the conversation's notification through the freedesktop layer on our own
// notification server, replaces it as messages arrive, and Bob's typed reply
// goes back to Alice quoting the message, followed by a read mark.
#include "sync_fixture.h"

#include "core/notification/call_notices.h"
#include "core/notification/channel_listener.h"
#include "core/notification/message_notifier.h"
#include "core/notification/notification_adapters.h"
#include "core/notification/notification_handler.h"
#include "core/notification/notification_service.h"
#include "core/messages/message_status.h"
#include "core/network/account_api.h"
#include "core/network/channel_api.h"
#include "core/network/invite_api.h"
#include "core/network/server_api.h"
#include "platform/notifications/freedesktop_notifications.h"
#include "tests/support/notification_server/test_notification_server.h"
#include "tests/unit/notification/notification_fakes.h"

#include "base/random/random_source.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace kavru::synce2e {
namespace {

using namespace kavru::notification;

// Bob's notification stack, fed with what his sync engine hands over.
struct BobNotifications {
    BobNotifications(SyncClient& bob, const kavru::test::PrivateBus& bus, const QString& connection,
                     const QString& stateFile = QString())
        : client(bob),
          facility(bus.connect(connection), optionsWith(stateFile)),
          previews(bob.keychain),
          receipts(bob.keychain),
          sender(bob.registry.get<sync::MessageSender>()),
          socket(*bob.ws, bob.registry.get<SocketEvents>()),
          random(RandomSource::system()),
          notifier(MessageNotifierDeps{kavru::notification::test::english(), facility, *bob.db, bob.storage, previews,
                                       receipts, sender, socket, random,
                                       [&bob] { return bob.storage.sessionGeneration(); }, QString()}),
          router(navigator, panes),
          targets(directory),
          handler(kavru::notification::test::english(), facility, router, window, notifier, channelReplies, targets),
          service(handler) {}

    static platform::FreedesktopOptions optionsWith(const QString& stateFile) {
        platform::FreedesktopOptions options;
        options.stateFile = stateFile;
        return options;
    }

    // Hands every stored message the engine announced since the last call to
    // the notifier, as the message router does.
    void forward() {
        while (handed < client.handOffs.notices.stored.size()) {
            const auto stored = client.handOffs.notices.stored[handed++];
            runBlocking(notifier.showForStoredMessage(stored));
        }
    }

    SyncClient& client;
    platform::FreedesktopNotifications facility;
    NotificationPreviewToggleService previews;
    ReadReceiptToggleService receipts;
    PipelineSendPort sender;
    WsNotificationSocket socket;
    RandomSource& random;
    DesktopWsMessageNotifier notifier;
    kavru::notification::test::FakeNavigator navigator;
    kavru::notification::test::FakePanes panes;
    NotificationRouter router;
    kavru::notification::test::FakeWindow window;
    kavru::notification::test::FakeReplies channelReplies;
    kavru::notification::test::FakeDirectory directory;
    ChannelTargets targets;
    NotificationHandler handler;
    NotificationService service;
    std::size_t handed = 0;
};

class NotificationE2E : public SyncE2E {
protected:
    static kavru::test::PrivateBus& bus() {
        static auto* shared = new kavru::test::PrivateBus();
        return *shared;
    }
};

TEST_F(NotificationE2E, AliceMessagesBobWhoRepliesFromTheNotification) {
    kavru::test::TestNotificationServer server(bus());
    Pair started = startedPair();
    [[maybe_unused]] auto& alice = started.alice;
    [[maybe_unused]] auto& bob = started.bob;
    [[maybe_unused]] auto& a = started.a;
    [[maybe_unused]] auto& b = started.b;
    BobNotifications notes(*bob, bus(), QStringLiteral("bob-notifications"));
    runBlocking(notes.service.startSession());
    // What the face directory would hold for Alice.
    runBlocking(
        bob->db->run(storage::q::upsertFaceDirectoryNames, QStringLiteral("user"), a.userId, std::nullopt, a.username));

    const QString conv = alice->ensureDirect(b.userId);
    const auto sendFromAlice = [&](const QString& text, std::size_t count) {
        ASSERT_TRUE(std::holds_alternative<sync::MessageSendSuccess>(alice->send(conv, text)));
        ASSERT_TRUE(waitFor([&] { return bob->messages(conv).size() == count; })) << "Bob never stored " << count;
        ASSERT_TRUE(waitFor([&] { return bob->handOffs.notices.stored.size() == count; }));
        notes.forward();
    };

    sendFromAlice(QStringLiteral("Hi Bob"), 1);
    auto notifies = server.notifies();
    ASSERT_EQ(notifies.size(), 1u);
    EXPECT_EQ(notifies[0].summary, a.username);
    EXPECT_EQ(notifies[0].body, "Hi Bob");
    EXPECT_TRUE(notifies[0].actions.contains("inline-reply"));
    EXPECT_EQ(notifies[0].replacesId, 0u);

    sendFromAlice(QStringLiteral("Are you there?"), 2);
    notifies = server.notifies();
    ASSERT_EQ(notifies.size(), 2u);
    EXPECT_EQ(notifies[1].replacesId, notifies[0].id);
    EXPECT_EQ(notifies[1].body, "Hi Bob\nAre you there?");

    for (std::size_t n = 3; n <= 5; ++n) sendFromAlice(QStringLiteral("ping %1").arg(n), n);
    notifies = server.notifies();
    EXPECT_EQ(notifies.back().body, "ping 5\n+4 more messages");
    EXPECT_EQ(server.open.size(), 1u);

    // Bob types a reply into the notification.
    const QString answered = bob->messages(conv).back().id;
    server.emitReplied(notifies.back().id, QStringLiteral("On my way"));
    ASSERT_TRUE(waitFor([&] { return alice->messages(conv).size() == 6; })) << "Alice never got the reply";
    const auto reply = alice->messages(conv).back();
    EXPECT_EQ(reply.content, "On my way");
    EXPECT_EQ(reply.replyTo, answered);
    // And the read mark reaches Alice's messages.
    EXPECT_TRUE(waitFor([&] { return alice->message(answered)->status == messages::MessageStatus::read; }))
        << "status " << alice->message(answered)->status;
}

TEST_F(NotificationE2E, EditsRestartsSignOutAndAServerRestartNeverReuseAStaleId) {
    kavru::test::TestNotificationServer server(bus());
    Pair started = startedPair();
    [[maybe_unused]] auto& alice = started.alice;
    [[maybe_unused]] auto& bob = started.bob;
    [[maybe_unused]] auto& a = started.a;
    [[maybe_unused]] auto& b = started.b;
    const QString state = folderOf(QStringLiteral("bob-notification-state.json"));
    auto notes = std::make_unique<BobNotifications>(*bob, bus(), QStringLiteral("bob-run-1"), state);
    runBlocking(notes->service.startSession());
    const QString conv = alice->ensureDirect(b.userId);
    const auto sendFromAlice = [&](const QString& text, std::size_t count) {
        ASSERT_TRUE(std::holds_alternative<sync::MessageSendSuccess>(alice->send(conv, text)));
        ASSERT_TRUE(waitFor([&] { return bob->handOffs.notices.stored.size() == count; }))
            << "Bob never stored " << count;
        notes->forward();
    };

    // Alice edits the shown message: the notification is withdrawn.
    sendFromAlice(QStringLiteral("typo"), 1);
    ASSERT_EQ(server.open.size(), 1u);
    const QString id = alice->messages(conv)[0].id;
    ASSERT_TRUE(std::holds_alternative<sync::MessageSendSuccess>(
        runBlocking(alice->changes().sendEdit(*alice->message(id), QStringLiteral("fixed")))));
    ASSERT_TRUE(waitFor([&] { return bob->message(id)->content == QStringLiteral("fixed"); }));
    runBlocking(notes->notifier.afterChange(conv, false));
    ASSERT_EQ(server.closes().size(), 1u);
    EXPECT_TRUE(server.open.empty());

    // Bob's client restarts: Alice's next message replaces what the earlier
    // run drew, found again by its id.
    sendFromAlice(QStringLiteral("again"), 2);
    const uint earlier = server.notifies().back().id;
    notes.reset();
    kavru::test::PrivateBus::disconnect(QStringLiteral("bob-run-1"));
    notes = std::make_unique<BobNotifications>(*bob, bus(), QStringLiteral("bob-run-2"), state);
    notes->handed = 2;
    runBlocking(notes->service.startSession());
    sendFromAlice(QStringLiteral("still there?"), 3);
    EXPECT_EQ(server.notifies().back().replacesId, earlier);
    EXPECT_EQ(server.open.size(), 1u);

    // Sign-out closes every notification shown.
    ShownNotifications shown(notes->facility);
    runBlocking(shown.clearAll());
    EXPECT_TRUE(server.open.empty());

    // A restarted server is another program: no stale id is sent to it.
    sendFromAlice(QStringLiteral("one more"), 4);
    server.restart();
    ASSERT_TRUE(waitFor([&] { return notes->facility.registeredIds().empty(); }));
    sendFromAlice(QStringLiteral("after the restart"), 5);
    EXPECT_EQ(server.notifies().back().replacesId, 0u);
}

TEST_F(NotificationE2E, ABlockedSendersMessagesTakeTheNotificationAway) {
    kavru::test::TestNotificationServer server(bus());
    Pair started = startedPair();
    [[maybe_unused]] auto& alice = started.alice;
    [[maybe_unused]] auto& bob = started.bob;
    [[maybe_unused]] auto& a = started.a;
    [[maybe_unused]] auto& b = started.b;
    BobNotifications notes(*bob, bus(), QStringLiteral("bob-blocks"));
    runBlocking(notes.service.startSession());
    const QString conv = alice->ensureDirect(b.userId);
    ASSERT_TRUE(std::holds_alternative<sync::MessageSendSuccess>(alice->send(conv, QStringLiteral("hello"))));
    ASSERT_TRUE(waitFor([&] { return bob->handOffs.notices.stored.size() == 1; }));
    notes.forward();
    ASSERT_EQ(server.open.size(), 1u);

    // Bob blocks Alice; what is still unread from her leaves the notification.
    storage::BlockedUserRow blocked;
    blocked.userId = a.userId;
    blocked.blockedAt = storage::fromEpochMs(1);
    runBlocking(bob->db->run(storage::q::upsertBlockedUser, blocked));
    ASSERT_TRUE(std::holds_alternative<sync::MessageSendSuccess>(alice->send(conv, QStringLiteral("are you there"))));
    ASSERT_TRUE(waitFor([&] { return bob->handOffs.notices.stored.size() == 2; }));
    notes.forward();
    EXPECT_TRUE(server.open.empty());
    EXPECT_EQ(server.notifies().size(), 1u);
}

// Bob's reply cannot go while Alice has no active device: he is told it
// could not be sent. Once she signs in again, his retry sends it; a second
// retry of the same notice sends nothing.
TEST_F(NotificationE2E, AFailedReplyIsSentOnceByItsRetry) {
    kavru::test::TestNotificationServer server(bus());
    Pair started = startedPair();
    [[maybe_unused]] auto& alice = started.alice;
    [[maybe_unused]] auto& bob = started.bob;
    [[maybe_unused]] auto& a = started.a;
    [[maybe_unused]] auto& b = started.b;
    BobNotifications notes(*bob, bus(), QStringLiteral("bob-retries"));
    runBlocking(notes.service.startSession());
    const QString conv = alice->ensureDirect(b.userId);
    ASSERT_TRUE(std::holds_alternative<sync::MessageSendSuccess>(alice->send(conv, QStringLiteral("Lunch?"))));
    ASSERT_TRUE(waitFor([&] { return bob->handOffs.notices.stored.size() == 1; }));
    notes.forward();
    ASSERT_EQ(server.open.size(), 1u);
    const uint messageNotice = server.notifies().back().id;

    // Alice's only device goes away.
    alice->stop();
    runBlocking(alice->registry.get<DeviceApi>().deleteDevice(a.deviceId));

    const QString reply = QStringLiteral("See you at noon");
    server.emitReplied(messageNotice, reply);
    ASSERT_TRUE(waitFor([&] { return server.notifies().back().summary == QStringLiteral("Couldn't send"); }))
        << "no failure notice; last: " << server.notifies().back().summary.toStdString();
    const auto failed = server.notifies().back();
    EXPECT_EQ(failed.body, reply);
    EXPECT_TRUE(failed.actions.contains(QStringLiteral("kavru.retry")));
    EXPECT_EQ(notes.notifier.heldCount(), 1u);

    // Alice signs in again on a new device; Bob retries from the notice and
    // the service holds his reply for her new device.
    auto again = newClient(QStringLiteral("alice-again"));
    const Identity a2 = again->signIn(a);
    const auto sentByBob = [&] {
        QStringList ids;
        for (const auto& m : bob->messages(conv))
            if (m.content == reply && m.status >= messages::MessageStatus::sent) ids << m.id;
        return ids;
    };
    const auto heldForAlice = [&] {
        int n = 0;
        for (const auto& id : sentByBob())
            for (const auto& pending : pendingOf(a2.userId, a2.deviceId)) n += pending == id.toStdString() ? 1 : 0;
        return n;
    };
    server.emitAction(failed.id, QStringLiteral("kavru.retry"));
    ASSERT_TRUE(waitFor([&] { return heldForAlice() == 1; })) << "the retry never went to Alice's new device";
    EXPECT_EQ(notes.notifier.heldCount(), 0u);

    // The same notice again, then a click on the message notification: once
    // the click is handled, the second retry has been too.
    server.emitAction(failed.id, QStringLiteral("kavru.retry"));
    server.emitAction(messageNotice, QStringLiteral("default"));
    ASSERT_TRUE(waitFor([&] { return notes.window.raises > 0; }));
    EXPECT_EQ(contentsOf(bob->messages(conv)).count(reply), 1);
    EXPECT_EQ(heldForAlice(), 1);
}

// Two friend requests share one notification: the second replaces the
// first.
TEST_F(NotificationE2E, TwoFriendRequestsShareOneNotification) {
    kavru::test::TestNotificationServer server(bus());
    auto clients = startedClients({QStringLiteral("bob"), QStringLiteral("carol"), QStringLiteral("dave")});
    SyncClient& bob = *clients[0].client;
    const Identity& b = clients[0].identity;
    kavru::notification::test::FakeWindow window;  // Bob's window is hidden
    platform::FreedesktopNotifications facility(bus().connect(QStringLiteral("bob-friends")),
                                                platform::FreedesktopOptions{});
    DesktopFriendNotifier friends(kavru::notification::test::english(), facility, window, *bob.db, QString());
    std::size_t handed = 0;
    const auto requestFrom = [&](std::size_t sender, std::size_t count) {
        runBlocking(clients[sender].client->friends.sendRequestById(b.userId));
        ASSERT_TRUE(waitFor([&] { return bob.handOffs.requests.shown.size() == count; }))
            << "Bob never heard of request " << count;
        while (handed < bob.handOffs.requests.shown.size()) {
            const auto [userId, username] = bob.handOffs.requests.shown[handed++];
            runBlocking(friends.showIncomingRequest(userId, username));
        }
    };

    requestFrom(1, 1);
    requestFrom(2, 2);
    const auto notifies = server.notifies();
    ASSERT_EQ(notifies.size(), 2u);
    EXPECT_EQ(notifies[0].summary, clients[1].identity.username);
    EXPECT_EQ(notifies[0].body, "sent you a friend request");
    EXPECT_EQ(notifies[1].summary, clients[2].identity.username);
    EXPECT_EQ(notifies[1].replacesId, notifies[0].id);
    EXPECT_EQ(server.open.size(), 1u);
}

// A conversation on screen in the focused window is not announced: the
// engine stores the message and hands nothing to the notifier.
TEST_F(NotificationE2E, AConversationOnScreenDrawsNothing) {
    kavru::test::TestNotificationServer server(bus());
    Pair started = startedPair();
    [[maybe_unused]] auto& alice = started.alice;
    [[maybe_unused]] auto& bob = started.bob;
    [[maybe_unused]] auto& a = started.a;
    [[maybe_unused]] auto& b = started.b;
    BobNotifications notes(*bob, bus(), QStringLiteral("bob-watching"));
    runBlocking(notes.service.startSession());
    const QString conv = alice->ensureDirect(b.userId);
    // What Bob's screens answer: this conversation, in the focused window.
    bob->handOffs.screens.viewing.insert(conv);
    ASSERT_TRUE(std::holds_alternative<sync::MessageSendSuccess>(alice->send(conv, QStringLiteral("watching?"))));
    ASSERT_TRUE(waitFor([&] { return bob->messages(conv).size() == 1; }));
    bob->handOffs.screens.viewing.clear();
    ASSERT_TRUE(std::holds_alternative<sync::MessageSendSuccess>(alice->send(conv, QStringLiteral("gone?"))));
    ASSERT_TRUE(waitFor([&] { return bob->handOffs.notices.stored.size() == 1; }));
    notes.forward();
    const auto notifies = server.notifies();
    ASSERT_EQ(notifies.size(), 1u);
    EXPECT_EQ(notifies[0].body, "gone?");
}

// Members' names as the face directory records them: straight into its
// table.
class TableFaces final : public MemberFaces {
public:
    explicit TableFaces(storage::AppDatabase& db) : db_(db) {}
    QCoro::Task<void> record(std::vector<ServerMember> members) override {
        for (const ServerMember& m : members)
            co_await db_.run(storage::q::upsertFaceDirectoryNames, QStringLiteral("user"), m.userId, m.displayName,
                             m.username);
    }

private:
    storage::AppDatabase& db_;
};

// Bob's channel notifications, fed by his socket, with the click handling
// over them.
struct BobChannels {
    BobChannels(SyncClient& bob, const kavru::test::PrivateBus& bus, const QString& connection)
        : facility(bus.connect(connection), platform::FreedesktopOptions{}),
          socket(*bob.ws, bob.registry.get<SocketEvents>()),
          previews(bob.keychain),
          servers(bob.api),
          levels(bob.api),
          directory(servers, levels),
          router(navigator, panes),
          faces(*bob.db),
          listener(ChannelListenerDeps{kavru::notification::test::english(), facility, socket, bob.storage, directory,
                                       *bob.db, previews, router, window, faces, RandomSource::system(), QString()}),
          targets(directory),
          handler(kavru::notification::test::english(), facility, router, window, messageReplies, listener, targets),
          service(handler) {}

    platform::FreedesktopNotifications facility;
    WsNotificationSocket socket;
    NotificationPreviewToggleService previews;
    ServerApi servers;
    NotificationLevelApi levels;
    ApiCommunityDirectory directory;
    kavru::notification::test::FakeNavigator navigator;
    kavru::notification::test::FakePanes panes;
    NotificationRouter router;
    kavru::notification::test::FakeWindow window;
    TableFaces faces;
    DesktopChannelNotificationListener listener;
    kavru::notification::test::FakeReplies messageReplies;
    ChannelTargets targets;
    NotificationHandler handler;
    NotificationService service;
};

// With his server at "mentions only", a plain message draws nothing for Bob
// until "@everyone" draws both lines; his reply typed into the notification
// arrives in the channel, and one typed while his socket is down is held
// for the retry.
TEST_F(NotificationE2E, AChannelMentionDrawsTheLinesWaitingAndTakesAReply) {
    kavru::test::TestNotificationServer server(bus());
    Pair started = startedPair();
    [[maybe_unused]] auto& alice = started.alice;
    [[maybe_unused]] auto& bob = started.bob;
    [[maybe_unused]] auto& a = started.a;
    [[maybe_unused]] auto& b = started.b;
    const ServerSummary guild = runBlocking(alice->registry.get<ServerApi>().createServer(QStringLiteral("Guild")));
    auto channels = runBlocking(alice->registry.get<ServerApi>().listChannels(guild.id));
    std::erase_if(channels, [](const ChannelSummary& c) { return c.kind != ChannelKind::text; });
    ASSERT_FALSE(channels.empty());
    const ChannelSummary general = channels.front();
    const ServerInviteCode code = runBlocking(alice->registry.get<ServerInviteApi>().sharedCode(guild.id));
    runBlocking(bob->registry.get<ServerInviteApi>().redeem(code.code));

    BobChannels notes(*bob, bus(), QStringLiteral("bob-channels"));
    runBlocking(notes.levels.setServerLevel(guild.id, NotificationLevel::mentionsOnly));
    runBlocking(notes.service.startSession());
    runBlocking(notes.listener.start());
    const auto post = [&](const QString& text, int64_t count) {
        alice->ws->sendChannelMessage(general.id, QUuid::createUuid().toString(QUuid::WithoutBraces), text,
                                      std::nullopt, false, std::nullopt);
        ASSERT_TRUE(waitFor([&] { return notes.listener.recordedCount(general.id) == count; }))
            << "Bob's listener never counted " << count;
        runBlocking(notes.listener.idle());
    };

    post(QStringLiteral("plain words"), 1);
    EXPECT_TRUE(server.notifies().empty());
    post(QStringLiteral("@everyone look"), 2);
    ASSERT_TRUE(waitFor([&] { return server.notifies().size() == 1; }));
    const auto shown = server.notifies().back();
    EXPECT_EQ(shown.summary, "Guild · #" + general.name);
    EXPECT_EQ(shown.body, QStringLiteral("%1: plain words\n%1: @everyone look").arg(a.username));
    EXPECT_TRUE(shown.actions.contains("inline-reply"));

    server.emitReplied(shown.id, QStringLiteral("on my way"));
    ASSERT_TRUE(waitFor([&] {
        const auto history = runBlocking(alice->registry.get<ChannelApi>().history(general.id, 10));
        return std::any_of(history.begin(), history.end(), [&](const ChannelMessage& m) {
            return m.text == QStringLiteral("on my way") && m.fromUser == b.userId;
        });
    })) << "Bob's reply never reached the channel";

    // With his socket down the reply is held; his retry sends it once the
    // socket is back.
    runBlocking(bob->ws->stop());
    server.emitReplied(shown.id, QStringLiteral("held back"));
    ASSERT_TRUE(waitFor([&] { return server.notifies().back().summary == QStringLiteral("Couldn't send"); }));
    const auto failed = server.notifies().back();
    EXPECT_EQ(failed.body, "held back");
    EXPECT_EQ(notes.listener.heldCount(), 1u);
    runBlocking(bob->ws->start());
    ASSERT_TRUE(waitFor([&] { return bob->connected(); }));
    server.emitAction(failed.id, QStringLiteral("kavru.retry"));
    ASSERT_TRUE(waitFor([&] {
        const auto history = runBlocking(alice->registry.get<ChannelApi>().history(general.id, 10));
        return std::any_of(history.begin(), history.end(),
                           [&](const ChannelMessage& m) { return m.text == QStringLiteral("held back"); });
    })) << "the held reply never reached the channel";
    EXPECT_EQ(notes.listener.heldCount(), 0u);
    runBlocking(notes.listener.stop());
}

}  // namespace
}  // namespace kavru::synce2e
