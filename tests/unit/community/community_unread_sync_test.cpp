// Server-channel unread counting: pulls at connect, live messages and deletions.
#include "core/community/community_unread_sync.h"

#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

class FakeUnreadPorts : public community::CommunityUnreadPorts {
public:
    bool socketConnected() const override { return connected; }
    Subscription onConnected(std::function<void()> l) override {
        return connects.listen([l](const int&) { l(); });
    }
    Subscription onChannelEvent(std::function<void(const CommunityEvent&)> l) override { return events.listen(l); }
    QCoro::Task<std::optional<QStringList>> openServers() override {
        ++serverLists;
        if (holdServerLists) {
            Completer<void> gate;
            held.push_back(gate);
            co_await gate.future();
        }
        co_return std::optional<QStringList>(servers);
    }
    QCoro::Task<std::optional<std::vector<community::ReadPosition>>> readPositions(QString serverId) override {
        ++positionReads;
        co_return std::optional<std::vector<community::ReadPosition>>(positions[serverId]);
    }
    QCoro::Task<std::optional<std::vector<community::UnreadMessageFacts>>> historyAfter(
        QString channelId, std::optional<int64_t>) override {
        co_return std::optional<std::vector<community::UnreadMessageFacts>>(history[channelId]);
    }
    QCoro::Task<std::optional<community::OwnMemberRecord>> ownMember(QString) override {
        if (holdMembers) {
            Completer<void> gate;
            heldMembers.push_back(gate);
            co_await gate.future();
        }
        co_return std::optional<community::OwnMemberRecord>(
            community::OwnMemberRecord{MentionIdentity{"me", {"mods"}}, std::nullopt});
    }
    QCoro::Task<QString> ownUserId() override { co_return QString("me"); }
    QCoro::Task<bool> viewingFocused(QString channelId) override { co_return channelId == focusedChannel; }
    std::optional<community::LiveChannelMessage> readChannelMessage(const Json& p) override {
        if (!p.contains("id")) return std::nullopt;
        community::UnreadMessageFacts f{p["id"].get<int64_t>(),
                                        QString::fromStdString(p.value("kind", "message")),
                                        false,
                                        QString::fromStdString(p.value("author", "")),
                                        QString::fromStdString(p.value("text", "")),
                                        QDateTime::fromMSecsSinceEpoch(1),
                                        false};
        return community::LiveChannelMessage{QString::fromStdString(p["channel_id"].get<std::string>()), f};
    }

    bool connected = true;
    QStringList servers{"srv"};
    std::map<QString, std::vector<community::ReadPosition>> positions;
    std::map<QString, std::vector<community::UnreadMessageFacts>> history;
    QString focusedChannel;
    int serverLists = 0, positionReads = 0;
    bool holdServerLists = false;
    bool holdMembers = false;
    std::vector<Completer<void>> heldMembers;  // member reads waiting
    std::vector<Completer<void>> held;         // server lists waiting, in asking order
    Stream<int> connects;
    Stream<CommunityEvent> events;
};

class CommunityUnreadSyncTest : public kavru::test::LoopTest {
protected:
    void live(const char* json) {
        runTask(sync.handleEvent(CommunityEvent{CommunityFrame::channelMessage, Json::parse(json)}));
    }
    FakeUnreadPorts ports;
    community::CommunityUnreadStore store;
    community::CommunityUnreadSync sync{store, ports};
};

TEST_F(CommunityUnreadSyncTest, PullsCountMentionsAfterTheReadPosition) {
    ports.positions["srv"] = {{"a", int64_t{10}, int64_t{12}}, {"b", int64_t{5}, int64_t{5}}};
    ports.history["a"] = {{11, "message", false, "bob", "<@&mods> hi", {}, false},
                          {12, "message", false, "bob", "x", {}, false}};
    sync.start();
    drain();
    EXPECT_EQ(store.entry("a").mentionIds, QSet<int64_t>{11});
    EXPECT_EQ(store.entry("a").serverId, QString("srv"));
    EXPECT_FALSE(store.entry("b").isUnread());
}

TEST_F(CommunityUnreadSyncTest, LiveMessagesCountUnlessOwnFocusedOrDeleted) {
    ports.connected = false;
    sync.start();
    live(R"({"id":1,"channel_id":"c","author":"me","text":"mine"})");
    ports.focusedChannel = "f";
    live(R"({"id":2,"channel_id":"f","author":"bob","text":"seen"})");
    live(R"({"id":3,"channel_id":"c","author":"bob","kind":"bot_added"})");
    EXPECT_TRUE(store.channels().empty());
    EXPECT_EQ(ports.serverLists, 0);
    live(R"({"id":4,"channel_id":"c","author":"bob","text":"<@me>"})");
    EXPECT_EQ(store.entry("c").mentionIds, QSet<int64_t>{4});
    EXPECT_EQ(ports.serverLists, 1) << "a channel without a server starts one catch-up pull";
    live(R"({"id":5,"channel_id":"c","author":"bob","text":"more"})");
    EXPECT_EQ(ports.serverLists, 1);
    // Only an integer id names a message: a fraction, a huge number or a text names none.
    for (const char* bad : {R"({"channel_id":"c","message_id":4.5})", R"({"channel_id":"c","message_id":1e300})",
                            R"({"channel_id":"c","message_id":"4"})"}) {
        runTask(sync.handleEvent(CommunityEvent{CommunityFrame::channelMessageDeleted, Json::parse(bad)}));
        EXPECT_EQ(store.entry("c").mentionIds, QSet<int64_t>{4}) << bad;
    }
    runTask(sync.handleEvent(
        CommunityEvent{CommunityFrame::channelMessageDeleted, Json::parse(R"({"channel_id":"c","message_id":4})")}));
    EXPECT_TRUE(store.entry("c").mentionIds.isEmpty());
    EXPECT_TRUE(store.entry("c").isUnread());
    sync.dispose();
    EXPECT_TRUE(store.channels().empty());
}

// The counter is dropped while its pull waits for the own member's roles:
// the answer arriving later touches nothing of it.
TEST_F(CommunityUnreadSyncTest, ACounterGoneWhileItsMemberReadWaitsIsLeftAlone) {
    ports.positions["srv"] = {{"a", int64_t{10}, int64_t{12}}};
    ports.history["a"] = {{11, "message", false, "bob", "<@&mods> hi", {}, false}};
    ports.holdMembers = true;
    auto counter = std::make_unique<community::CommunityUnreadSync>(store, ports);
    counter->start();
    drain();
    ASSERT_EQ(ports.heldMembers.size(), 1u) << "the pull waits for the member read";
    counter.reset();
    ports.heldMembers[0].complete();
    drain();
    EXPECT_TRUE(store.channels().empty());
}

// A catch-up pull of an earlier session that ends late does not clear the
// running mark of the current session's catch-up: no second one starts.
TEST_F(CommunityUnreadSyncTest, CatchUpOfAnEarlierSessionLeavesTheCurrentOnesMark) {
    ports.connected = false;
    ports.holdServerLists = true;
    sync.start();
    auto earlier = sync.handleEvent(
        CommunityEvent{CommunityFrame::channelMessage, Json::parse(R"({"id":1,"channel_id":"c","author":"bob"})")});
    drain();
    ASSERT_EQ(ports.held.size(), 1u) << "the first session's catch-up waits for the server list";

    sync.dispose();
    sync.start();
    auto current = sync.handleEvent(
        CommunityEvent{CommunityFrame::channelMessage, Json::parse(R"({"id":2,"channel_id":"d","author":"bob"})")});
    drain();
    ASSERT_EQ(ports.held.size(), 2u) << "the new session runs its own catch-up";

    ports.held[0].complete();
    runTask(std::move(earlier));
    auto later = sync.handleEvent(
        CommunityEvent{CommunityFrame::channelMessage, Json::parse(R"({"id":3,"channel_id":"e","author":"bob"})")});
    drain();
    EXPECT_EQ(ports.serverLists, 2) << "one catch-up at a time in the current session";

    ports.holdServerLists = false;
    for (auto& gate : ports.held)
        if (!gate.isCompleted()) gate.complete();
    runTask(std::move(current));
    runTask(std::move(later));
}

}  // namespace
}  // namespace kavru::sync
