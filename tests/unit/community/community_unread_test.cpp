// Server-channel unread state: live messages, read marks and merged pulls.
#include "core/community/community_unread.h"

#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

class CommunityUnreadTest : public kavru::test::LoopTest {
protected:
    community::CommunityUnreadStore store;
};

TEST_F(CommunityUnreadTest, LiveMessagesAndReadMarks) {
    std::vector<QSet<QString>> changes;
    auto sub = store.changes().listen([&](const QSet<QString>& c) { changes.push_back(c); });
    store.arrived("ch", 10, true);
    store.arrived("ch", 12, false);
    EXPECT_TRUE(store.entry("ch").isUnread());
    EXPECT_EQ(store.entry("ch").mentionCount(), 1);
    EXPECT_FALSE(store.entry("ch").serverId);
    store.markRead("ch", 11);
    store.markRead("ch", 5);
    EXPECT_EQ(store.entry("ch").lastRead, 11) << "a read position never moves back";
    EXPECT_EQ(store.entry("ch").mentionCount(), 0);
    store.arrived("ch", 9, true);
    EXPECT_EQ(store.entry("ch").mentionCount(), 0) << "at or below the read position";
    store.arrived("ch", 20, true);
    store.deleted("ch", 20);
    EXPECT_TRUE(store.entry("ch").isUnread()) << "a deleted mention leaves the channel unread";
    store.deleted("other", 1);
    drain();
    EXPECT_EQ(changes.size(), 5u) << "an unchanged entry announces nothing";
}

TEST_F(CommunityUnreadTest, PullsMergeWithoutLosingLiveMessages) {
    store.arrived("a", 50, true);
    store.arrived("a", 60, true);
    store.reconcileServer("srv", {{"a", 10, 55, QSet<int64_t>{20, 50}, 55, 55}, {"b", 3, 3, QSet<int64_t>{}, 3, 3}});
    auto a = store.entry("a");
    EXPECT_EQ(a.serverId, QString("srv"));
    EXPECT_EQ(a.latest, 60) << "a live message newer than the pull stays";
    EXPECT_EQ(a.mentionIds, (QSet<int64_t>{20, 50, 60}));
    EXPECT_FALSE(store.entry("b").isUnread());
    // A pull that could not count mentions keeps the stored ones; a read mark trims them.
    store.reconcileServer("srv", {{"a", 50, 60, std::nullopt, 60, 60}});
    a = store.entry("a");
    EXPECT_EQ(a.mentionIds, (QSet<int64_t>{60}));
    EXPECT_FALSE(store.channels().count("b")) << "channels missing from the pull go";
}

TEST_F(CommunityUnreadTest, RetainServersKeepsChannelsWithoutAServer) {
    store.reconcileServer("s1", {{"a", std::nullopt, 5, QSet<int64_t>{}, 5, 5}});
    store.reconcileServer("s2", {{"b", std::nullopt, 5, QSet<int64_t>{}, 5, 5}});
    store.arrived("loose", 1, false);
    store.retainServers({"s2"});
    EXPECT_FALSE(store.channels().count("a"));
    EXPECT_TRUE(store.channels().count("b"));
    EXPECT_TRUE(store.channels().count("loose"));
    QStringList reconciled;
    auto sub = store.reconciled().listen([&](const QString& s) { reconciled << s; });
    store.reconcileServer("s2", {{"b", std::nullopt, 5, QSet<int64_t>{}, 5, 5}});
    drain();
    EXPECT_EQ(reconciled, QStringList{"s2"});
    store.clear();
    EXPECT_TRUE(store.channels().empty());
}

}  // namespace
}  // namespace kavru::sync

namespace kavru::sync {
namespace {

community::UnreadMessageFacts msg(int64_t id, const char* author, const char* text, int64_t sentMs = 100,
                                  const char* kind = "message") {
    return community::UnreadMessageFacts{id, kind, false, author, text, QDateTime::fromMSecsSinceEpoch(sentMs), false};
}

TEST(CommunityUnreadCounting, OneChannelFromItsPage) {
    const community::OwnMemberRecord record{MentionIdentity{"me", {"mods"}}, QDateTime::fromMSecsSinceEpoch(50)};
    const community::ReadPosition position{"ch", int64_t{10}, int64_t{15}};
    const std::vector<community::UnreadMessageFacts> page = {
        msg(11, "bob", "hi <@me>"),      msg(12, "me", "<@me> mine"),
        msg(13, "bob", "<@&mods> look"), msg(14, "bot", "joined", 100, "bot_added"),
        msg(20, "bob", "plain"),
    };
    const auto pull = community::countChannel(position, page, "me", record);
    EXPECT_EQ(pull.latest, 20);
    EXPECT_EQ(pull.mentionIds, (QSet<int64_t>{11, 13}));
    EXPECT_EQ(pull.knownUpTo, 20);
    EXPECT_EQ(pull.countedUpTo, 20);

    const auto failed = community::countChannel(position, std::nullopt, "me", record);
    EXPECT_FALSE(failed.mentionIds);
    EXPECT_EQ(failed.knownUpTo, 15);

    // A first visit never counts mentions sent before joining.
    const community::ReadPosition firstVisit{"ch", std::nullopt, int64_t{3}};
    const auto early = community::countChannel(
        firstVisit, std::vector{msg(2, "bob", "<@me>", 10), msg(3, "bob", "<@me>", 60)}, "me", record);
    EXPECT_EQ(early.mentionIds, (QSet<int64_t>{3}));
    EXPECT_TRUE(community::hasNothingUnread(community::ReadPosition{"c", int64_t{5}, int64_t{5}}));
    EXPECT_TRUE(community::hasNothingUnread(community::ReadPosition{"c", std::nullopt, std::nullopt}));
    EXPECT_FALSE(community::hasNothingUnread(community::ReadPosition{"c", std::nullopt, int64_t{1}}));
    EXPECT_EQ(community::settledPull(community::ReadPosition{"c", int64_t{5}, int64_t{5}}).countedUpTo, 5);
}

}  // namespace
}  // namespace kavru::sync
