// Alice messages Bob while Bob's window is not focused: Bob's client draws
// the conversation's notification through the freedesktop layer on our own
// notification server, replaces it as messages arrive, and Bob's typed reply
// goes back to Alice quoting the message, followed by a read mark.
#include "sync_fixture.h"

#include "core/notification/message_notifier.h"
#include "core/notification/notification_adapters.h"
#include "core/notification/notification_handler.h"
#include "core/notification/notification_service.h"
#include "core/messages/message_status.h"
#include "platform/notifications/freedesktop_notifications.h"
#include "tests/support/notification_server/test_notification_server.h"
#include "tests/unit/notification/notification_fakes.h"

#include "base/random/random_source.h"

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
          socket(*bob.ws),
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
    auto [alice, bob, a, b] = startedPair();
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
    EXPECT_TRUE(waitFor([&] { return alice->message(answered)->status == sync::MessageStatus::read; }))
        << "status " << alice->message(answered)->status;
}

TEST_F(NotificationE2E, EditsRestartsSignOutAndAServerRestartNeverReuseAStaleId) {
    kavru::test::TestNotificationServer server(bus());
    auto [alice, bob, a, b] = startedPair();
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
    auto [alice, bob, a, b] = startedPair();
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

}  // namespace
}  // namespace kavru::synce2e
