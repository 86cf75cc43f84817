// Direct and group message notifications: content, changes, replies, retries.

#include "core/notification/message_notifier.h"
#include "core/notification/notification_ids.h"
#include "core/notification/notification_module.h"
#include "platform/keychain/memory_keychain_store.h"
#include "platform/notifications/fake_notification_facility.h"
#include "tests/unit/notification/notification_db.h"
#include "tests/unit/notification/notification_fakes.h"

#include "base/random/random_source.h"

#include <gtest/gtest.h>

namespace kavru::notification {
namespace {

// Runs the message notifier against a test database and fakes for the facility, sender and socket.
// A test first writes rows through the helpers, then announces a new message, reports a change, or
// hands in a reply or retry, and finally reads what the fakes recorded. Rows must be in place
// before the notifier is called, because it is given little more than a conversation id and takes
// the content from the database. Failed replies are held inside the notifier and belong to the
// session generation in which they were typed.
class FixedSession final : public SignedInDevice {
public:
    std::optional<QString> user = QStringLiteral("me");
    QCoro::Task<std::optional<QString>> getUserId() override {
        const auto id = user;
        co_return id;
    }
    QCoro::Task<std::optional<int64_t>> getDeviceId() override { co_return 1; }
};

class MessageNotifierTest : public test::NotificationDbTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, since the notifier is built from *db. The generation
        // goes in as a lambda, so a test that changes the member later is seen by the same
        // notifier.
        test::NotificationDbTest::SetUp();
        notifier = std::make_unique<DesktopWsMessageNotifier>(
            MessageNotifierDeps{texts, facility, *db, session, previews, receipts, sender, socket, random,
                                [this] { return generation; }, avatarRoot()});
    }

    void store(const QString& id, const QString& conv, const QString& sender, const QString& text, int64_t at) {
        addMessage(id, conv, sender, text, at);
    }
    // Only the conversation id is filled in; title, text and reply target all come from the stored
    // rows.
    void announce(const QString& conv) {
        sync::InboundMessageStored stored;
        stored.conversationId = conv;
        runTask(notifier->showForStoredMessage(stored));
    }
    // Throws when nothing is displayed for the conversation, which fails the test.
    const platform::NotificationRequest& shown(const QString& conv) {
        return facility.current.at(notificationIdOf(conv));
    }

    TextsFn texts = test::english();
    platform::FakeNotificationFacility facility;
    FixedSession session;
    // Declared ahead of the two toggle services, which are constructed from it.
    MemoryKeychainStore keychain;
    NotificationPreviewToggleService previews{keychain};
    ReadReceiptToggleService receipts{keychain};
    // Records failed attempts in sent as well as successful ones, which the counts in the retry
    // tests rely on.
    test::FakeSender sender;
    test::FakeSocket socket;
    SeededRandom random{7};
    int64_t generation = 1;
    // Declared last, so it is destroyed before the objects it was built from.
    std::unique_ptr<DesktopWsMessageNotifier> notifier;
};

TEST(WindowsToastBody, TwoLinesOrACount) {
    const auto& en = lookupAppLocalizations(QStringLiteral("en"));
    const auto& tr = lookupAppLocalizations(QStringLiteral("tr"));
    // Without any text there is no body, whatever the count says.
    EXPECT_EQ(buildWindowsToastBody(en, {}, 3), std::nullopt);
    EXPECT_EQ(buildWindowsToastBody(en, {"a"}, 1), (WindowsToastBody{"a", std::nullopt}));
    EXPECT_EQ(buildWindowsToastBody(en, {"a", "b"}, 2), (WindowsToastBody{"a", QStringLiteral("b")}));
    // The list is oldest first and the number is the unread total. When the total exceeds the
    // listed texts, only the newest is kept and the rest are counted: 5 − 1 = 4. With a total of 2
    // both lines fit and no count is needed.
    EXPECT_EQ(buildWindowsToastBody(en, {"a", "b"}, 5), (WindowsToastBody{"b", QStringLiteral("+4 more messages")}));
    EXPECT_EQ(buildWindowsToastBody(tr, {"a", "b"}, 3), (WindowsToastBody{"b", QStringLiteral("+2 mesaj daha")}));
    EXPECT_EQ(WindowsToastBody({"a", std::nullopt}).toString(), "WindowsToastBody(body: a, subtitle: null)");
}

TEST_F(MessageNotifierTest, ADirectConversationGrowsFromOneLineToACount) {
    name("bob", QStringLiteral("Bob"));
    const QString picture = cachePicture("user", "bob");
    // The last argument is the unread count, which is kept apart from the message rows; the test
    // raises it by hand with setUnread as messages arrive.
    addDirect("c1", "bob", 1);
    store("m1", "c1", "bob", "first", 1000);
    announce("c1");
    EXPECT_EQ(shown("c1").title, "Bob");
    EXPECT_EQ(shown("c1").body, "first");
    EXPECT_EQ(shown("c1").picturePath, picture);
    EXPECT_EQ(shown("c1").payload, "act:reply:c1:m1");

    setUnread("c1", 2);
    store("m2", "c1", "bob", "second", 1100);
    announce("c1");
    EXPECT_EQ(shown("c1").body, "first\nsecond");
    // The reply target moves on to the newest message with each draw.
    EXPECT_EQ(shown("c1").payload, "act:reply:c1:m2");

    setUnread("c1", 5);
    // Adds m3 to m5 at 1300, 1400 and 1500, so "n5" is the newest of five unread.
    for (int i = 3; i <= 5; ++i)
        store(QStringLiteral("m%1").arg(i), "c1", "bob", QStringLiteral("n%1").arg(i), 1000 + i * 100);
    announce("c1");
    EXPECT_EQ(shown("c1").body, "n5\n+4 more messages");
    // The draws share the conversation's id, so they replace one another instead of piling up.
    EXPECT_EQ(facility.current.size(), 1u);
}

TEST_F(MessageNotifierTest, GroupsNameEachLineAndFallBackToGroupChat) {
    name("bob", QStringLiteral("Bob"));
    // A title made only of spaces counts as no title.
    addGroup("g1", QStringLiteral("   "), 2);
    store("m1", "g1", "bob", "hi", 1000);
    store("m2", "g1", "0123456789", "yo", 1100);
    const QString picture = cachePicture("group", "g1");
    announce("g1");
    EXPECT_EQ(shown("g1").title, "Group chat");
    // A sender without a stored name is shown as "user" and the first eight characters of the id:
    // "0123456789" becomes "01234567".
    EXPECT_EQ(shown("g1").body, "Bob: hi\nuser 01234567: yo");
    EXPECT_EQ(shown("g1").picturePath, picture);

    texts = test::turkish();
    // Built again with the Turkish texts over the same rows, so only the wording can differ.
    notifier = std::make_unique<DesktopWsMessageNotifier>(
        MessageNotifierDeps{texts, facility, *db, session, previews, receipts, sender, socket, random,
                            [this] { return generation; }, avatarRoot()});
    announce("g1");
    EXPECT_EQ(shown("g1").title, "Grup sohbeti");
}

TEST_F(MessageNotifierTest, OnlyReactionsGiveNoReplyTarget) {
    addDirect("c1", "bob", 0);
    store("own", "c1", "me", "my note", 900);
    addWaitingReaction("own", "bob", "🔥", 1000);
    // With true, a change may draw a notification that was not there before; the tests that pass
    // false only keep or withdraw one. A waiting reaction is enough for a draw even at zero
    // unread.
    runTask(notifier->afterChange("c1", true));
    EXPECT_EQ(shown("c1").body, QStringLiteral("Reacted 🔥 to \"my note\""));
    // A reaction is not a message that can be quoted, so the payload names the conversation alone.
    EXPECT_EQ(shown("c1").payload, "act:reply:c1");
}

TEST_F(MessageNotifierTest, BlockedSendersTakeTheNotificationAway) {
    addDirect("c1", "troll", 1);
    store("m1", "c1", "troll", "spam", 1000);
    // Puts an entry on display by hand, so that the withdrawal has something to remove.
    facility.current[notificationIdOf(u"c1")] = {};
    block("troll");
    // The only message comes from a blocked sender, so nothing is left to draw and the
    // announcement ends in a withdrawal.
    announce("c1");
    EXPECT_EQ(facility.cancels, std::vector<int>{notificationIdOf(u"c1")});
    EXPECT_TRUE(facility.current.empty());
}

TEST_F(MessageNotifierTest, PreviewsOffShowThePlaceholderAndChangesKeepIt) {
    runTask(keychain.write("notification_preview_enabled", "false"));
    addDirect("c1", "bob", 1);
    store("m1", "c1", "bob", "secret", 1000);
    announce("c1");
    EXPECT_EQ(shown("c1").title, "New message");
    EXPECT_EQ(shown("c1").body, "Open app to read your message");
    EXPECT_TRUE(shown("c1").picturePath.isEmpty());
    // The message id is left out of the payload as well, not just the name, text and picture.
    EXPECT_EQ(shown("c1").payload, "act:reply:c1");
    editMessage("m1", "changed");
    runTask(notifier->afterChange("c1", false));
    // The placeholder does not depend on the message text, so after the edit the redraw still
    // matches what is displayed.
    EXPECT_TRUE(facility.cancels.empty());
}

TEST_F(MessageNotifierTest, ChangesRedrawNeverDraw) {
    addDirect("c1", "bob", 1);
    store("m1", "c1", "bob", "hello", 1000);
    // A change before anything was shown draws nothing.
    runTask(notifier->afterChange("c1", false));
    EXPECT_TRUE(facility.shows.empty());
    announce("c1");
    // Counted from here because the change above, with nothing on display, may already have asked
    // for a withdrawal.
    const auto before = facility.cancels.size();
    runTask(notifier->afterChange("c1", false));  // nothing changed: kept
    EXPECT_EQ(facility.cancels.size(), before);
    editMessage("m1", "hello again");
    runTask(notifier->afterChange("c1", false));
    // The edited text no longer matches, so the notification goes away. The log still holds one
    // show: the new text waits for the next announcement.
    EXPECT_EQ(facility.cancels.size(), before + 1);
    EXPECT_EQ(facility.shows.size(), 1u);
    EXPECT_TRUE(facility.current.empty());
    announce("c1");
    // With its only message gone the conversation has nothing to show, which again ends in a
    // withdrawal.
    deleteMessage("m1");
    runTask(notifier->afterChange("c1", false));
    EXPECT_EQ(facility.cancels.size(), before + 2);
    EXPECT_TRUE(facility.current.empty());
}

TEST_F(MessageNotifierTest, AReplySendsQuotingTheMessageAndMarksRead) {
    addDirect("c1", "bob", 1);
    store("m1", "c1", "bob", "hello", 1000);
    runTask(notifier->handleReply("c1", " sure ", QStringLiteral("m1")));
    ASSERT_EQ(sender.sent.size(), 1u);
    // The text is sent as typed, with its outer spaces.
    EXPECT_EQ(sender.sent[0].text, " sure ");
    EXPECT_EQ(sender.sent[0].replyTo, QStringLiteral("m1"));
    ASSERT_EQ(socket.reads.size(), 1u);
    // The read mark carries the time of the stored message, 1000, not its id.
    EXPECT_EQ(socket.reads[0], std::make_pair(QString("c1"), int64_t(1000)));

    // A deleted target goes out as a plain message; a socket that is down
    // loses only the read mark.
    deleteMessage("m1");
    socket.connected = false;
    runTask(notifier->handleReply("c1", "again", QStringLiteral("m1")));
    EXPECT_EQ(sender.sent.back().replyTo, std::nullopt);
}

TEST_F(MessageNotifierTest, NoReadMarkInGroupsOrWithReceiptsOff) {
    addGroup("g1", QStringLiteral("G"), 1);
    store("m1", "g1", "bob", "hello", 1000);
    runTask(notifier->handleReply("g1", "ok", std::nullopt));
    addDirect("c1", "bob", 1);
    store("m2", "c1", "bob", "hello", 1000);
    runTask(keychain.write("read_receipts_enabled", "false"));
    // Service and notifier are both built after the key is written, so the setting is in place
    // before either exists.
    ReadReceiptToggleService off{keychain};
    DesktopWsMessageNotifier quiet(MessageNotifierDeps{texts, facility, *db, session, previews, off, sender, socket,
                                                       random, [this] { return generation; }, avatarRoot()});
    runTask(quiet.handleReply("c1", "ok", std::nullopt));
    // Both replies still go out; only the read marks are held back.
    EXPECT_EQ(sender.sent.size(), 2u);
    EXPECT_TRUE(socket.reads.empty());
}

TEST_F(MessageNotifierTest, AFailedReplyIsHeldForOneRetry) {
    addDirect("c1", "bob", 1);
    store("m1", "c1", "bob", "hello", 1000);
    sender.fail = true;
    runTask(notifier->handleReply("c1", "later", QStringLiteral("m1")));
    ASSERT_EQ(facility.shows.size(), 1u);
    const auto notice = facility.shows.back();
    EXPECT_EQ(notice.title, "Couldn't send");
    EXPECT_EQ(notice.body, "later");
    ASSERT_TRUE(notice.payload.startsWith("act:retry:"));
    // Skips the ten characters of "act:retry:" to get the id under which the reply is held.
    const QString retryId = notice.payload.mid(10);

    sender.fail = false;
    runTask(notifier->handleRetry(retryId));
    // The failed first attempt is sent[0], so the retry is sent[1], with the same text and quote.
    ASSERT_EQ(sender.sent.size(), 2u);
    EXPECT_EQ(sender.sent[1].text, "later");
    EXPECT_EQ(sender.sent[1].replyTo, QStringLiteral("m1"));
    EXPECT_TRUE(socket.reads.size() == 0u);  // a retry sends no read mark
    // The first retry took the held reply out, so pressing again sends nothing.
    runTask(notifier->handleRetry(retryId));
    EXPECT_EQ(sender.sent.size(), 2u);
}

TEST_F(MessageNotifierTest, HeldRepliesNeverCrossASessionAndStayBounded) {
    addDirect("c1", "bob", 0);
    sender.fail = true;
    runTask(notifier->handleReply("c1", "old session text", std::nullopt));
    const QString retryId = facility.shows.back().payload.mid(10);
    // The next sign-in (perhaps another account).
    generation = 2;
    sender.fail = false;
    runTask(notifier->handleRetry(retryId));
    // The one entry is the failed attempt from generation 1. The retry in generation 2 sends
    // nothing and also discards the held text.
    EXPECT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(notifier->heldCount(), 0u);

    sender.fail = true;
    for (int i = 0; i < 40; ++i) runTask(notifier->handleReply("c1", QString::number(i), std::nullopt));
    // Forty failures against a limit of 32 push out the first eight, "0" to "7".
    EXPECT_EQ(notifier->heldCount(), 32u);
    // Each failure showed one notice, so the entry 40 from the end belongs to "0", the first to be
    // dropped.
    const QString oldest = facility.shows.at(facility.shows.size() - 40).payload.mid(10);
    sender.fail = false;
    runTask(notifier->handleRetry(oldest));
    // One attempt from the old session plus the forty in the loop; the retry adds none.
    EXPECT_EQ(sender.sent.size(), 41u);  // dropped: nothing sent
    notifier->endSession();
    EXPECT_EQ(notifier->heldCount(), 0u);
}

// The session's stop, with or without sign-out, drops what is held.
TEST_F(MessageNotifierTest, TheSessionsStopDropsHeldReplies) {
    test::FakeNavigator navigator;
    test::FakePanes panes;
    // The chain is built from the inside out, since each object is constructed from the ones
    // before it.
    NotificationRouter router(navigator, panes);
    test::FakeWindow window;
    test::FakeReplies channels;
    test::FakeDirectory directory;
    ChannelTargets targets(directory);
    NotificationHandler handler(texts, facility, router, window, *notifier, channels, targets);
    NotificationService service(handler);
    SessionNotificationSteps steps(service, *notifier);
    addDirect("c1", "bob", 0);
    sender.fail = true;
    for (const bool signOut : {false, true}) {
        // Fills the store again on each pass, so the sign-out case cannot succeed merely because
        // the stop before it had emptied it.
        runTask(notifier->handleReply("c1", "held", std::nullopt));
        ASSERT_EQ(notifier->heldCount(), 1u);
        runTask(signOut ? steps.clearTokenForLogout(true) : steps.stopSession());
        EXPECT_EQ(notifier->heldCount(), 0u) << (signOut ? "sign-out" : "stop");
    }
}

TEST_F(MessageNotifierTest, DrawsOfOneConversationNeverOverlap) {
    addDirect("c1", "bob", 3);
    store("m1", "c1", "bob", "a", 1000);
    store("m2", "c1", "bob", "b", 1100);
    store("m3", "c1", "bob", "c", 1200);
    sync::InboundMessageStored stored;
    stored.conversationId = "c1";
    // All three are requested before any is waited for, so the second and third arrive while the
    // first is still under way.
    auto first = notifier->showForStoredMessage(stored);
    auto second = notifier->showForStoredMessage(stored);
    auto third = notifier->showForStoredMessage(stored);
    // Waiting out of order checks that the later tasks can finish without the caller having waited
    // for the first.
    runTask(std::move(second));
    runTask(std::move(third));
    runTask(std::move(first));
    // One draw, then one more for everything asked meanwhile.
    EXPECT_EQ(facility.shows.size(), 2u);
    // The merged draw reads the rows as they stand: "c" is the newest of three unread, leaving 3 −
    // 1 = 2.
    EXPECT_EQ(shown("c1").body, "c\n+2 more messages");
}

}  // namespace
}  // namespace kavru::notification
