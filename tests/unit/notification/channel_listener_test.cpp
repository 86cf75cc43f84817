// Channel and secret-channel notifications.

#include "core/notification/channel_listener.h"
#include "core/notification/notification_ids.h"
#include "platform/keychain/memory_keychain_store.h"
#include "platform/notifications/fake_notification_facility.h"
#include "tests/unit/notification/notification_db.h"
#include "tests/unit/notification/notification_fakes.h"

#include "base/random/random_source.h"

#include <gtest/gtest.h>

namespace kavru::notification {
namespace {

class Me final : public SignedInDevice {
public:
    QCoro::Task<std::optional<QString>> getUserId() override { co_return QStringLiteral("me"); }
    QCoro::Task<std::optional<int64_t>> getDeviceId() override { co_return 1; }
};

class NoFaces final : public MemberFaces {
public:
    int records = 0;
    QCoro::Task<void> record(std::vector<ServerMember>) override {
        ++records;
        co_return;
    }
};

ServerMember member(const QString& id, const QString& display, bool bot = false, QStringList roles = {}) {
    ServerMember m;
    m.userId = id;
    m.displayName = display;
    m.isBot = bot;
    m.roleIds = roles;
    return m;
}

class ChannelListenerTest : public test::NotificationDbTest {
protected:
    void SetUp() override {
        test::NotificationDbTest::SetUp();
        directory.addChannel("S", "Club", "C", "general");
        directory.addChannel("S", "Club", "Z", "vault", ChannelKind::secret);
        directory.members["S"] = {member("me", "Me", false, {"mods"}), member("alice", "Alice"),
                                  member("bot1", "Helper", true)};
        name("alice", QStringLiteral("Alice"));
        name("bot1", QStringLiteral("Helper"));
        made = std::make_unique<DesktopChannelNotificationListener>(
            ChannelListenerDeps{test::english(), facility, socket, me, directory, *db, previews, router, window, faces,
                                random, avatarRoot()});
        listenerPtr = made.get();
        runTask(listener().start());
    }
    void TearDown() override { runTask(listener().stop()); }
    DesktopChannelNotificationListener& listener() { return *listenerPtr; }

    void message(int64_t id, const QString& from, const QString& text, const QString& channel = "C",
                 std::optional<QString> quotedAuthor = std::nullopt, std::optional<QString> attachmentKind = {}) {
        Json payload = Json::object();
        payload["id"] = id;
        payload["channel_id"] = channel.toStdString();
        payload["from_user"] = from.toStdString();
        payload["text"] = text.toStdString();
        payload["server_ts"] = 1700000000000;
        if (quotedAuthor) {
            Json quote = Json::object();
            quote["id"] = 1;
            quote["from_user"] = quotedAuthor->toStdString();
            quote["text"] = "earlier";
            payload["reply_to"] = quote;
        }
        if (attachmentKind) {
            Json a = Json::object();
            a["kind"] = attachmentKind->toStdString();
            a["storage_key"] = "k";
            a["filename"] = "f";
            a["size"] = 1;
            payload["attachment"] = a;
        }
        socket.events.add(CommunityEvent{CommunityFrame::channelMessage, payload});
        settle();
    }
    void edited(int64_t id, std::optional<QString> text, const QString& channel = "C") {
        Json payload = Json::object();
        payload["channel_id"] = channel.toStdString();
        payload["message_id"] = id;
        if (text) payload["text"] = text->toStdString();
        socket.events.add(CommunityEvent{
            text ? CommunityFrame::channelMessageEdited : CommunityFrame::channelMessageDeleted, payload});
        settle();
    }
    void settle() {
        drain();
        runTask(listener().idle());
    }
    const platform::NotificationRequest* shownChannel(const QString& channel = "C") {
        auto it = facility.current.find(notificationIdOf(QStringLiteral("chan:") + channel));
        return it == facility.current.end() ? nullptr : &it->second;
    }

    platform::FakeNotificationFacility facility;
    test::FakeSocket socket;
    Me me;
    test::FakeDirectory directory;
    MemoryKeychainStore keychain;
    NotificationPreviewToggleService previews{keychain};
    test::FakeNavigator navigator;
    test::FakePanes panes;
    NotificationRouter router{navigator, panes};
    test::FakeWindow window;
    NoFaces faces;
    SeededRandom random{3};
    std::unique_ptr<DesktopChannelNotificationListener> made;
    DesktopChannelNotificationListener* listenerPtr = nullptr;
};

TEST_F(ChannelListenerTest, MentionsOnlyRecordsQuietMessagesForTheNextNotification) {
    directory.levels["C"] = NotificationLevel::mentionsOnly;
    name("alice", QStringLiteral("Alice"));
    message(1, "alice", "plain words");
    EXPECT_TRUE(facility.shows.empty());
    EXPECT_EQ(listener().recordedCount("C"), 1);
    message(2, "alice", "@everyone look");
    const auto* shown = shownChannel();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "Club · #general");
    EXPECT_EQ(shown->body, "Alice: plain words\nAlice: @everyone look");
    EXPECT_EQ(shown->payload, "act:chreply:C:2");
    EXPECT_EQ(directory.levelReads, 1);  // cached for the sign-in
}

TEST_F(ChannelListenerTest, MentionsOnlyDecisions) {
    directory.levels["C"] = NotificationLevel::mentionsOnly;
    const struct {
        const char* text;
        std::optional<QString> quoted;
        bool notifies;
    } cases[] = {
        {"answer", QStringLiteral("me"), true}, {"answer", QStringLiteral("alice"), false},
        {"hey <@&mods>", std::nullopt, true},   {"hey <@&admins>", std::nullopt, false},
        {"hey <@me>", std::nullopt, true},      {"everyone@everyonex", std::nullopt, false},
    };
    int64_t id = 10;
    for (const auto& c : cases) {
        facility.shows.clear();
        message(++id, "alice", QString::fromUtf8(c.text), "C", c.quoted);
        EXPECT_EQ(!facility.shows.empty(), c.notifies) << c.text;
    }
    // Tokens read as names in the notification.
    storage::CachedRole mods;
    mods.id = QStringLiteral("mods");
    mods.name = QStringLiteral("Moderators");
    runTask(db->run(storage::q::replaceRoles, QStringLiteral("S"), std::vector<storage::CachedRole>{mods}));
    message(++id, "alice", "hey <@me> and <@&mods>");
    EXPECT_EQ(shownChannel()->body, "Alice: hey @Me and @Moderators\n+6 more messages");
}

// Notifications read tokens with the same matcher as every other view: ids
// and names in any script, and white space in any script ends a token.
TEST_F(ChannelListenerTest, TokensReadAsNamesWithTheSharedMatcher) {
    directory.members["S"].push_back(member(QString::fromUtf8("çağla"), QString::fromUtf8("Çağla Işık")));
    const struct {
        const char* text;
        const char* body;
    } cases[] = {
        {"selam <@çağla>!", "Alice: selam @Çağla Işık!"},
        // A no-break space is white space: no token, the text stays as written.
        {"selam <@çağla\u00a0hanım>", "Alice: selam <@çağla\u00a0hanım>"},
        {"<@çağla><@me> @everyoneé", "Alice: @Çağla Işık@Me @everyoneé"},
    };
    int64_t id = 40;
    for (const auto& c : cases) {
        listener().markChannelViewed("C");
        message(++id, "alice", QString::fromUtf8(c.text));
        ASSERT_TRUE(shownChannel());
        EXPECT_EQ(shownChannel()->body, QString::fromUtf8(c.body)) << c.text;
    }
}

TEST_F(ChannelListenerTest, ALevelThatCannotBeReadNotifiesEveryMessage) {
    directory.failLevels = true;
    message(1, "alice", "one");
    message(2, "alice", "two");
    EXPECT_EQ(facility.shows.size(), 2u);
    EXPECT_EQ(directory.levelReads, 2);
    directory.levels["C"] = NotificationLevel::never;
    directory.failLevels = false;
    message(3, "alice", "three");
    EXPECT_EQ(facility.shows.size(), 2u);
}

TEST_F(ChannelListenerTest, AChannelOnScreenInTheFocusedWindowIsMarkedViewed) {
    navigator.top = "/servers/S/channels/C";
    window.state = AppWindowState::focused;
    message(1, "alice", "seen");
    EXPECT_TRUE(facility.shows.empty());
    EXPECT_EQ(listener().recordedCount("C"), 0);
    window.state = AppWindowState::visibleUnfocused;
    message(2, "alice", "unseen");
    EXPECT_EQ(shownChannel()->body, "Alice: unseen");
}

TEST_F(ChannelListenerTest, AMessageTheLevelRefusesStaysRecordedWhileOnScreen) {
    directory.levels["C"] = NotificationLevel::mentionsOnly;
    navigator.top = "/servers/S/channels/C";
    window.state = AppWindowState::focused;
    message(1, "alice", "plain words");
    message(2, "alice", "more plain words");
    EXPECT_TRUE(facility.shows.empty());
    EXPECT_EQ(listener().recordedCount("C"), 2);
    // One that would notify is seen instead: the channel counts as viewed.
    message(3, "alice", "@everyone look");
    EXPECT_TRUE(facility.shows.empty());
    EXPECT_EQ(listener().recordedCount("C"), 0);
}

TEST_F(ChannelListenerTest, AnUnlistedSenderFetchesTheRosterAgainOncePerSignIn) {
    message(1, "alice", "hi");
    EXPECT_EQ(directory.memberLists, 1);
    // A bot that joined after the roster was read is found by one more read.
    directory.members["S"].push_back(member("newbot", "Newbie", true));
    message(2, "newbot", "beep");
    EXPECT_EQ(directory.memberLists, 2);
    EXPECT_TRUE(shownChannel()->body.contains("(bot): beep")) << shownChannel()->body.toStdString();
    // A sender no roster lists costs one read, not one per message.
    message(3, "ghost", "boo");
    EXPECT_EQ(directory.memberLists, 3);
    message(4, "ghost", "boo again");
    message(5, "ghost", "and again");
    EXPECT_EQ(directory.memberLists, 3);

    // The next sign-in reads the roster afresh and may read it once more.
    runTask(listener().stop());
    runTask(listener().start());
    message(6, "ghost", "hello");
    EXPECT_EQ(directory.memberLists, 4);
    message(7, "ghost", "hello again");
    message(8, "ghost", "still here");
    EXPECT_EQ(directory.memberLists, 5);
}

TEST_F(ChannelListenerTest, ManyMessagesShowACountAndBotsAreMarked) {
    for (int i = 1; i <= 6; ++i) message(i, "alice", QStringLiteral("m%1").arg(i));
    EXPECT_EQ(shownChannel()->body, "Alice: m6\n+5 more messages");
    message(7, "bot1", "beep");
    EXPECT_EQ(shownChannel()->body, "Helper (bot): beep\n+6 more messages");
    listener().markChannelViewed("C");
    message(8, "bot1", "boop");
    EXPECT_EQ(shownChannel()->body, "Helper (bot): boop");
}

TEST_F(ChannelListenerTest, UnknownChannelsBlockedAndOwnMessagesRaiseNothing) {
    message(1, "me", "mine");
    block("troll");
    message(2, "troll", "spam");
    EXPECT_EQ(listener().recordedCount("C"), 0);
    EXPECT_TRUE(facility.shows.empty());
    message(3, "alice", "first");
    EXPECT_EQ(facility.shows.size(), 1u);
    // A channel made after the index was built waits for the next sign-in.
    directory.addChannel("S", "Club", "NEW", "new");
    message(4, "alice", "hello", "NEW");
    EXPECT_EQ(facility.shows.size(), 1u);
    EXPECT_EQ(directory.serverLists, 1);
    runTask(listener().start());
    message(5, "alice", "hello", "NEW");
    EXPECT_EQ(facility.shows.size(), 2u);
}

TEST_F(ChannelListenerTest, EditsAndDeletionsRewriteOrWithdraw) {
    name("alice", QStringLiteral("Alice"));
    message(1, "alice", "first");
    message(2, "alice", "second");
    edited(1, QStringLiteral("first"));  // same text: nothing
    EXPECT_TRUE(facility.cancels.empty());
    edited(1, QStringLiteral("first, fixed"));
    EXPECT_EQ(facility.cancels.size(), 1u);
    EXPECT_EQ(shownChannel(), nullptr);

    message(3, "alice", "only");
    listener().markChannelViewed("C");
    runTask(listener().stop());
    runTask(listener().start());
    // No shown record in this sign-in: an edit withdraws what an earlier one drew.
    edited(3, QStringLiteral("x"));
    EXPECT_EQ(facility.cancels.size(), 2u);

    message(4, "alice", "lonely");
    edited(4, std::nullopt);
    EXPECT_EQ(facility.cancels.size(), 3u);
    EXPECT_EQ(shownChannel(), nullptr);
}

TEST_F(ChannelListenerTest, SecretChannelsOfferNoReplyAndFollowTheirVerdict) {
    directory.levels["Z"] = NotificationLevel::mentionsOnly;
    runTask(listener().notifySecret(sync::SecretStoredMessage{"Z", "r1", "alice", "quiet", false}));
    EXPECT_TRUE(facility.shows.empty());
    runTask(listener().notifySecret(sync::SecretStoredMessage{"Z", "r2", "alice", "for you", true}));
    ASSERT_TRUE(shownChannel("Z"));
    EXPECT_EQ(shownChannel("Z")->category, std::nullopt);
    EXPECT_EQ(shownChannel("Z")->payload, "chan:Z");
    EXPECT_EQ(shownChannel("Z")->title, "Club · #vault");

    // A stored row that changed is read again; a deleted one leaves.
    addMessage("r2", "Z", "alice", "for you, edited", 1000);
    runTask(listener().secretChanged("Z"));
    EXPECT_EQ(facility.cancels.size(), 1u);
}

TEST_F(ChannelListenerTest, ARepliesThatCannotGoOutIsHeldForRetry) {
    runTask(listener().handleReply("C", "hi", 5));
    ASSERT_EQ(socket.channelSends.size(), 1u);
    EXPECT_EQ(socket.channelSends[0].replyTo, 5);

    socket.connected = false;
    runTask(listener().handleReply("C", "later", 6));
    const QString retryId = facility.shows.back().payload.mid(10);
    EXPECT_EQ(facility.shows.back().title, "Couldn't send");
    edited(6, std::nullopt);  // the target was deleted meanwhile
    socket.connected = true;
    runTask(listener().handleRetry(retryId));
    ASSERT_EQ(socket.channelSends.size(), 2u);
    EXPECT_EQ(socket.channelSends[1].text, "later");
    EXPECT_EQ(socket.channelSends[1].replyTo, std::nullopt);
    runTask(listener().handleRetry(retryId));
    EXPECT_EQ(socket.channelSends.size(), 2u);
}

}  // namespace
}  // namespace kavru::notification
