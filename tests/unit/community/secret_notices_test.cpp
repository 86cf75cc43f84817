// Secret-channel reader notices over the real database.
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/community/secret_notices.h"

#include "tests/support/db_loop_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

class FakePorts : public community::SecretNoticePorts {
public:
    QHash<QString, int64_t> clears;
    QCoro::Task<std::optional<QString>> ownUserId() override { co_return std::optional<QString>(own); }
    void forgetDevicesOf(const QString& userId) override { forgotten << userId; }
    QCoro::Task<void> mustRenew(QString channelId) override {
        renewed << channelId;
        co_return;
    }
    QCoro::Task<void> refetchChannels(QString serverId) override {
        refetched << serverId;
        co_return;
    }
    QCoro::Task<void> clearChannel(QString channelId) override {
        ++clears[channelId];
        cleared << channelId;
        co_return;
    }
    int64_t clearCount(const QString& channelId) const override { return clears.value(channelId); }
    QCoro::Task<std::map<QString, community::NoticeName>> namesOf(QString, QStringList userIds) override {
        std::map<QString, community::NoticeName> out;
        for (const auto& id : userIds) out[id] = community::NoticeName{"Name of " + id, deletedUsers.contains(id)};
        co_return out;
    }
    std::optional<QString> own = QString("me");
    QStringList forgotten, renewed, refetched, cleared;
    QSet<QString> deletedUsers;
};

class SecretNoticesTest : public test::DatabaseLoopTest {
protected:
    void SetUp() override {
        openDatabase();
        notices = std::make_unique<community::SecretNotices>(*db, ports, clock);
    }
    void cache(const char* readers, int64_t revision) {
        const QString r = readers;
        auto job = [r, revision](storage::Conn& c) {
            c.execute(
                "INSERT INTO server_channels (id, server_id, kind, name, position, readers, reader_revision, "
                "is_reader) "
                "VALUES ('ch', 'srv', 'secret', 'n', 0, ?, ?, 1)",
                {r, revision});
        };
        runTask(db->run(std::move(job)));
    }
    void apply(const char* json) { runTask(notices->apply(Json::parse(json))); }
    std::vector<storage::Message> noticeRows() {
        auto job = [](storage::Conn& c) {
            std::vector<storage::Message> out;
            c.select("SELECT * FROM messages WHERE msg_type = 101 ORDER BY id", {},
                     [&](const storage::Statement& s) { out.push_back(storage::Message::map(s)); });
            return out;
        };
        return runTask(db->run(std::move(job)));
    }

    FakePorts ports;
    std::unique_ptr<community::SecretNotices> notices;
};

TEST_F(SecretNoticesTest, ReaderChangesAreStoredAndTold) {
    cache("A,B", 5);
    ports.deletedUsers = {"C"};
    apply(R"({"channel_id":"ch","server_id":"srv","revision":6,"readers":["B","C"],"by_user_id":"A"})");
    const auto rows = noticeRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "sys-secret-ch-6-0");
    EXPECT_EQ(rows[1].id, "sys-secret-ch-6-1");
    EXPECT_EQ(rows[0].content, R"({"kind":"left","args":{"name":"Name of A"}})");
    EXPECT_EQ(rows[1].content, R"({"kind":"added_by","args":{"by":"Name of A","deleted":"name"}})");
    EXPECT_EQ(rows[0].senderId, "");
    EXPECT_EQ(rows[0].status, 2);
    EXPECT_EQ(ports.renewed, QStringList{"ch"});
    EXPECT_EQ(ports.forgotten, (QStringList{"A", "C"}));
    EXPECT_EQ(ports.refetched, QStringList{"srv"}) << "a new reader asks for the channel list";
    const auto list = runTask(db->run([](storage::Conn& c) { return storage::q::cachedSecretChannelList(c, "ch"); }));
    EXPECT_EQ(list->readers, (QStringList{"B", "C"}));
    EXPECT_EQ(list->revision, 6);

    apply(R"({"channel_id":"ch","server_id":"srv","revision":6,"readers":["B"],"by_user_id":"A"})");
    EXPECT_EQ(noticeRows().size(), 2u) << "a repeated revision changes nothing";
    apply(R"({"channel_id":"ch","server_id":"srv","revision":6,"gone":true})");
    EXPECT_EQ(ports.cleared, QStringList{"ch"});
}

TEST_F(SecretNoticesTest, AnUncachedChannelGreetsAndRefetches) {
    apply(R"({"channel_id":"new","server_id":"srv","revision":1,"readers":["me","A"],"by_user_id":"A"})");
    const auto rows = noticeRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].content, R"({"kind":"added_you","args":{"by":"Name of A"}})");
    EXPECT_EQ(ports.refetched, QStringList{"srv"});
    apply(R"({"channel_id":"new","server_id":5,"readers":[]})");
    EXPECT_EQ(noticeRows().size(), 1u) << "not a notice";
}

}  // namespace
}  // namespace kavru::sync
