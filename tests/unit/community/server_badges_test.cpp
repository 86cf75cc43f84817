#include "core/community/server_badges.h"

#include "base/async/completer.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <deque>

namespace kavru::community {
namespace {

class FakeBadgeSources final : public BadgeSources {
public:
    std::vector<storage::ChannelUnread> secret;
    std::map<QString, NotificationLevel> levels;
    QSet<QString> failing;
    QStringList asked;
    bool hold = false;
    std::deque<Completer<void>> held;
    std::function<void()> secretChanged;
    std::function<void()> levelChanged;

    QCoro::Task<std::vector<storage::ChannelUnread>> secretUnread() override {
        const auto answer = secret;
        co_return answer;
    }
    Subscription watchSecretUnread(std::function<void()> onChange) override {
        secretChanged = std::move(onChange);
        return {};
    }
    QCoro::Task<NotificationLevel> channelLevel(QString channelId) override {
        asked.push_back(channelId);
        if (hold) {
            Completer<void> turn;
            held.push_back(turn);
            co_await turn.future();
        }
        if (failing.contains(channelId)) throw std::runtime_error("offline");
        const auto it = levels.find(channelId);
        co_return it == levels.end() ? NotificationLevel::everyMessage : it->second;
    }
    Subscription watchLevels(std::function<void()> onChange) override {
        levelChanged = std::move(onChange);
        return {};
    }
};

struct BadgeChannelFixture {
    const char* channelId;
    bool unread;
    int mentions;
};

void putBadgeChannels(CommunityUnreadStore& store, const char* serverId,
                      const std::vector<BadgeChannelFixture>& channels) {
    std::vector<CommunityChannelPull> pulls;
    for (const auto& c : channels) {
        CommunityChannelPull pull;
        pull.channelId = QString::fromUtf8(c.channelId);
        pull.lastRead = 10;
        pull.latest = c.unread ? 10 + std::max(1, c.mentions) : 10;
        QSet<int64_t> mentions;
        for (int i = 1; i <= c.mentions; ++i) mentions.insert(10 + i);
        pull.mentionIds = mentions;
        pull.knownUpTo = *pull.latest;
        pull.countedUpTo = *pull.latest;
        pulls.push_back(pull);
    }
    store.reconcileServer(QString::fromUtf8(serverId), pulls);
}

QString badgeText(const ServerBadges& badges, const char* serverId) {
    return badges.of(QString::fromUtf8(serverId)).toString();
}

class ServerBadgesTest : public test::LoopTest {
protected:
    std::unique_ptr<ServerBadgesCubit> make() {
        auto cubit = std::make_unique<ServerBadgesCubit>(store, sources, clock);
        drain();
        return cubit;
    }

    CommunityUnreadStore store;
    FakeBadgeSources sources;
};

TEST_F(ServerBadgesTest, BadgeCases) {
    struct Case {
        const char* name;
        std::vector<BadgeChannelFixture> channels;
        std::map<QString, NotificationLevel> levels;
        const char* badge;
        QStringList asked;
    };
    const auto never = NotificationLevel::never;
    const Case cases[] = {
        {"mentions count whatever the levels",
         {{"c1", true, 2}, {"c2", true, 3}},
         {{"c1", never}, {"c2", never}},
         "ChannelBadge(ChannelBadgeKind.count, 5)",
         {}},
        {"only unread channel silenced",
         {{"c1", true, 0}, {"c2", false, 0}},
         {{"c1", never}},
         "ChannelBadge(ChannelBadgeKind.none, 0)",
         {"c1"}},
        {"first unsilenced stops the asking",
         {{"c1", true, 0}, {"c2", true, 0}, {"c3", true, 0}},
         {{"c1", never}},
         "ChannelBadge(ChannelBadgeKind.dot, 0)",
         {"c1", "c2"}},
        {"all read", {{"c1", false, 0}}, {}, "ChannelBadge(ChannelBadgeKind.none, 0)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.clear();
        sources.asked.clear();
        sources.levels = c.levels;
        putBadgeChannels(store, "s1", c.channels);
        auto cubit = make();
        EXPECT_EQ(badgeText(cubit->state(), "s1"), c.badge);
        EXPECT_EQ(cubit->state().badges.count("s1") > 0, QString(c.badge).contains("none") == false);
        EXPECT_EQ(sources.asked, c.asked);
    }
}

TEST_F(ServerBadgesTest, SecretChannelsCountTheirRows) {
    sources.secret = {storage::ChannelUnread{"x1", {2, 5}, "s1"}, storage::ChannelUnread{"x2", {0, 1}, "s2"},
                      storage::ChannelUnread{"x3", {0, 0}, "s3"}};
    auto cubit = make();
    EXPECT_EQ(badgeText(cubit->state(), "s1"), "ChannelBadge(ChannelBadgeKind.count, 2)");
    EXPECT_EQ(badgeText(cubit->state(), "s2"), "ChannelBadge(ChannelBadgeKind.dot, 0)");
    EXPECT_EQ(cubit->state().badges.count("s3"), 0u);
    // A reader no longer: its row is gone.
    sources.secret = {};
    sources.secretChanged();
    drain();
    EXPECT_TRUE(cubit->state().badges.empty());
}

TEST_F(ServerBadgesTest, ALevelChangeShowsTheDotWithoutANewMessage) {
    sources.levels = {{"c1", NotificationLevel::never}};
    putBadgeChannels(store, "s1", {{"c1", true, 0}});
    auto cubit = make();
    EXPECT_EQ(cubit->state().of("s1"), ChannelBadge::none());
    sources.levels = {{"c1", NotificationLevel::everyMessage}};
    sources.levelChanged();
    drain();
    EXPECT_EQ(cubit->state().of("s1"), ChannelBadge::dot());
}

TEST_F(ServerBadgesTest, ChangesDuringACountCauseOneMoreCount) {
    putBadgeChannels(store, "s1", {{"c1", true, 0}});
    sources.hold = true;
    auto cubit = make();
    ASSERT_EQ(sources.held.size(), 1u);
    for (int i = 0; i < 3; ++i) store.arrived("c1", 20 + i, false);
    drain();
    sources.held.front().complete();
    drain();
    // The answer was cached: the one further count asks nothing.
    EXPECT_EQ(sources.asked, QStringList{"c1"});
    EXPECT_EQ(sources.held.size(), 1u);
    EXPECT_EQ(cubit->state().of("s1"), ChannelBadge::dot());
}

TEST_F(ServerBadgesTest, AForgottenLevelIsNotWrittenBackByAnOlderAnswer) {
    sources.levels = {{"c1", NotificationLevel::never}};
    putBadgeChannels(store, "s1", {{"c1", true, 0}});
    sources.hold = true;
    auto cubit = make();
    ASSERT_EQ(sources.held.size(), 1u);
    sources.levels = {{"c1", NotificationLevel::everyMessage}};
    sources.levelChanged();
    drain();
    sources.held.front().complete();
    drain();
    ASSERT_EQ(sources.held.size(), 2u);
    sources.held.back().complete();
    drain();
    EXPECT_EQ(cubit->state().of("s1"), ChannelBadge::dot());
    EXPECT_EQ(sources.asked, (QStringList{"c1", "c1"}));
}

TEST_F(ServerBadgesTest, AFailedLevelCountsAsNotSilencedForAMinute) {
    sources.failing = {"c1"};
    putBadgeChannels(store, "s1", {{"c1", true, 0}});
    clock.setNow(1'000'000);
    auto cubit = make();
    EXPECT_EQ(cubit->state().of("s1"), ChannelBadge::dot());
    EXPECT_EQ(sources.asked, QStringList{"c1"});
    clock.advance(ServerBadgesCubit::kFailedLevelMs - 1);
    store.arrived("c1", 30, false);
    drain();
    EXPECT_EQ(sources.asked, QStringList{"c1"});
    clock.advance(1);
    sources.failing.clear();
    sources.levels = {{"c1", NotificationLevel::never}};
    store.arrived("c1", 31, false);
    drain();
    EXPECT_EQ(sources.asked, (QStringList{"c1", "c1"}));
    EXPECT_EQ(cubit->state().of("s1"), ChannelBadge::none());
}

TEST(ServerBadgeRules, SingleChannelAndTotals) {
    struct Case {
        const char* name;
        ChannelKind kind;
        int64_t mentions;
        bool silenced;
        bool unread;
        ChannelBadge badge;
    };
    const Case cases[] = {
        {"voice with mentions", ChannelKind::voice, 3, false, true, ChannelBadge::none()},
        {"mentions while silenced", ChannelKind::text, 2, true, true, ChannelBadge::mentions(2)},
        {"unread silenced", ChannelKind::text, 0, true, true, ChannelBadge::none()},
        {"unread", ChannelKind::secret, 0, false, true, ChannelBadge::dot()},
        {"read", ChannelKind::text, 0, false, false, ChannelBadge::none()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(channelBadge(c.kind, c.mentions, c.silenced, c.unread), c.badge);
    }
    ServerBadges a;
    a.badges["s1"] = ChannelBadge::mentions(5);
    a.badges["s2"] = ChannelBadge::mentions(2);
    a.badges["s3"] = ChannelBadge::dot();
    EXPECT_EQ(a.mentionTotal(), 7);
    EXPECT_EQ(ServerBadges{}.mentionTotal(), 0);
    EXPECT_EQ(a.of("s9"), ChannelBadge::none());
    ServerBadges b;
    b.badges["s3"] = ChannelBadge::dot();
    b.badges["s2"] = ChannelBadge::mentions(2);
    b.badges["s1"] = ChannelBadge::mentions(5);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_EQ(tabMentionTotal({4, 1}), 5);
    EXPECT_EQ(serverMentionTotal({{ChannelKind::voice, true, 3, false}, {ChannelKind::text, true, 1, false}}), 1);
    EXPECT_FALSE(serverHasUnread({{ChannelKind::voice, true, 0, false}, {ChannelKind::text, true, 0, true}}));
}

}  // namespace
}  // namespace kavru::community
