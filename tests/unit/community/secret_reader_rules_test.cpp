// Secret-channel reader announcements.
#include "core/community/secret_reader_rules.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

community::SecretNotice notice(const char* json) {
    return *community::SecretNotice::fromJson(Json::parse(json));
}

community::SecretNoticeLocalState cachedAt(QStringList readers, int64_t revision,
                                           std::optional<QString> own = QString("me")) {
    return {std::move(own), std::move(readers), revision};
}

TEST(SecretNotices, StaleRepeatedAndGone) {
    const auto local = cachedAt({"me", "a"}, 5);
    EXPECT_EQ(community::handleSecretNotice(
                  notice(R"({"channel_id":"ch","server_id":"s","revision":5,"readers":["me"]})"), local),
              community::SecretNoticeEffects{});
    EXPECT_EQ(community::handleSecretNotice(
                  notice(R"({"channel_id":"ch","server_id":"s","revision":4,"readers":["me"]})"), local),
              community::SecretNoticeEffects{});
    community::SecretNoticeEffects clear;
    clear.clear = true;
    EXPECT_EQ(
        community::handleSecretNotice(notice(R"({"channel_id":"ch","server_id":"s","revision":5,"gone":true})"), local),
        clear);
}

TEST(SecretNotices, UncachedChannelGreetsAndRefetches) {
    const community::SecretNoticeLocalState uncached{QString("me"), std::nullopt, std::nullopt};
    auto fx = community::handleSecretNotice(
        notice(R"({"channel_id":"ch","server_id":"s","revision":1,"readers":["me","a"],"by_user_id":"a"})"), uncached);
    EXPECT_TRUE(fx.refetch);
    EXPECT_EQ(fx.rows,
              (std::vector<community::SecretNoticeRow>{{messages::NoticeKind::addedYou, std::nullopt, QString("a")}}));
    EXPECT_FALSE(fx.storeReaders);
    fx = community::handleSecretNotice(
        notice(R"({"channel_id":"ch","server_id":"s","revision":1,"readers":["me"],"by_user_id":"me"})"), uncached);
    EXPECT_EQ(fx.rows,
              (std::vector<community::SecretNoticeRow>{{messages::NoticeKind::youJoined, std::nullopt, std::nullopt}}));
}

TEST(SecretNotices, ReaderChangesWriteRowsRenewAndForget) {
    const auto fx = community::handleSecretNotice(
        notice(R"({"channel_id":"ch","server_id":"s","revision":6,"readers":["B","C"],"by_user_id":"A"})"),
        cachedAt({"A", "B"}, 5));
    EXPECT_EQ(fx.rows,
              (std::vector<community::SecretNoticeRow>{{messages::NoticeKind::left, QString("A"), std::nullopt},
                                                       {messages::NoticeKind::addedBy, QString("C"), QString("A")}}));
    EXPECT_TRUE(fx.mustRenew);
    EXPECT_EQ(fx.forget, (QStringList{"A", "C"}));
    EXPECT_EQ(fx.storeReaders, (QStringList{"B", "C"}));
    EXPECT_EQ(fx.storeRevision, 6);
    EXPECT_EQ(fx.ownIsReader, false);

    const auto removedMe = community::handleSecretNotice(
        notice(R"({"channel_id":"ch","server_id":"s","revision":6,"readers":["A"],"by_user_id":"A"})"),
        cachedAt({"A", "me"}, 5));
    EXPECT_EQ(removedMe.ownIsReader, false);
    EXPECT_EQ(
        removedMe.rows,
        (std::vector<community::SecretNoticeRow>{{messages::NoticeKind::removedBy, QString("me"), QString("A")}}));
    const auto unknownOwn = community::handleSecretNotice(
        notice(R"({"channel_id":"ch","server_id":"s","revision":6,"readers":["A","J"],"by_user_id":"J"})"),
        cachedAt({"A"}, 5, std::nullopt));
    EXPECT_EQ(unknownOwn.ownIsReader, std::nullopt);
    EXPECT_FALSE(unknownOwn.mustRenew);
    EXPECT_EQ(unknownOwn.rows,
              (std::vector<community::SecretNoticeRow>{{messages::NoticeKind::joined, QString("J"), std::nullopt}}));
}

TEST(SecretNotices, PayloadsThatAreNotNotices) {
    for (const char* bad : {R"({"server_id":"s","readers":[]})", R"({"channel_id":"","server_id":"s","readers":[]})",
                            R"({"channel_id":"c","readers":[]})", R"({"channel_id":"c","server_id":"s"})",
                            R"({"channel_id":"c","server_id":"s","gone":false})"})
        EXPECT_FALSE(community::SecretNotice::fromJson(Json::parse(bad))) << bad;
    const auto n = notice(R"({"channel_id":"c","server_id":"s","revision":3.7,"readers":["a","",5,"b"]})");
    EXPECT_EQ(n.revision, 3);
    EXPECT_EQ(n.readers, (QStringList{"a", "b"}));
}

TEST(SecretNotices, RowNoticesCarryNames) {
    const auto nameOf = [](const QString& id) { return id.toUpper(); };
    EXPECT_EQ(community::secretNoticeOf({messages::NoticeKind::removedBy, QString("a"), QString("b")}, nameOf).args,
              (QMap<QString, QString>{{"name", "A"}, {"by", "B"}}));
    EXPECT_EQ(community::secretNoticeOf({messages::NoticeKind::addedYou, std::nullopt, QString("b")}, nameOf).args,
              (QMap<QString, QString>{{"by", "B"}}));
    EXPECT_TRUE(community::secretNoticeOf({messages::NoticeKind::youJoined, std::nullopt, std::nullopt}, nameOf)
                    .args.isEmpty());
}

}  // namespace
}  // namespace kavru::sync

namespace kavru::sync {
namespace {

TEST(SecretNotices, FetchedChannelsKeepHeldReaderLists) {
    using C = storage::CachedChannel;
    const std::vector<C> cached = {
        C{"s1", "secret", 0, "old", std::nullopt, QString("a,b"), int64_t{7}, true, QString("a")},
        C{"s2", "secret", 1, "open", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    const std::vector<C> fetched = {
        C{"s1", "secret", 3, "renamed", QString("read"), QString("a"), int64_t{6}, false, QString("b")},
        C{"s2", "secret", 4, "open", std::nullopt, QString("x"), int64_t{1}, true, std::nullopt},
        C{"t1", "text", 5, "general", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    const auto out = community::keepHeldReaderLists(cached, fetched);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].readers, QString("a,b"));
    EXPECT_EQ(out[0].readerRevision, 7);
    EXPECT_EQ(out[0].isReader, true);
    EXPECT_EQ(out[0].name, "renamed");
    EXPECT_EQ(out[0].position, 3);
    EXPECT_EQ(out[0].moderators, QString("b")) << "moderators come from the fetch";
    EXPECT_EQ(out[1].readers, QString("x")) << "no cached list: the fetched one";
    EXPECT_EQ(out[2].id, "t1");
}

}  // namespace
}  // namespace kavru::sync
