// Conversation, group and member events end to end: parse, gather, decide
// and apply over the real database, with the service, sender keys and the
// picture directory faked.
#include "core/network/api_exception.h"
#include "core/storage/app_database.h"
#include "core/sync/inbound/conversation_event_handler.h"

#include "tests/support/db_loop_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

kavru::ConversationMember member(const QString& id) {
    kavru::ConversationMember m;
    m.userId = id;
    m.role = QStringLiteral("member");
    m.username = id + QStringLiteral("_name");
    return m;
}

class FakePorts : public ConversationEventPorts {
public:
    std::optional<QString> own = QStringLiteral("me");
    std::vector<kavru::ConversationMember> members;
    std::optional<ApiException> membersFailure;  // thrown by getMembers when set
    std::vector<kavru::Conversation> list;

    int memberFetches = 0;
    std::vector<UserIdentityUpsert> identities;
    QStringList forgotten;
    QStringList renewed;
    std::vector<std::vector<kavru::ConversationMember>> namedMembers;
    std::vector<std::pair<QString, std::optional<QString>>> stamps;

    QCoro::Task<std::optional<QString>> ownUserId() override {
        auto copy = own;
        co_return copy;
    }
    QCoro::Task<std::vector<kavru::ConversationMember>> getMembers(QString) override {
        ++memberFetches;
        if (membersFailure) throw *membersFailure;
        auto copy = members;
        co_return copy;
    }
    QCoro::Task<std::vector<kavru::Conversation>> listConversations() override {
        auto copy = list;
        co_return copy;
    }
    QCoro::Task<void> applyIdentity(UserIdentityUpsert upsert) override {
        identities.push_back(upsert);
        co_return;
    }
    void forgetDevicesOf(const QString& userId) override { forgotten.push_back(userId); }
    QCoro::Task<void> mustRenew(QString scopeId) override {
        renewed.push_back(scopeId);
        co_return;
    }
    QCoro::Task<void> upsertMembers(std::vector<kavru::ConversationMember> m) override {
        namedMembers.push_back(m);
        co_return;
    }
    QCoro::Task<void> upsertStamped(FaceKind kind, QString ownerId, std::optional<QString> stamp) override {
        EXPECT_EQ(kind, FaceKind::group);
        stamps.emplace_back(ownerId, stamp);
        co_return;
    }
};

class ConversationEventHandlerTest : public test::DatabaseLoopTest {
protected:
    void SetUp() override {
        openDatabase();
        handler = std::make_unique<ConversationEventHandler>(*db, ports, clock);
    }
    bool handle(ConversationFrame kind, const Json& payload) { return runTask(handler->handle(kind, payload)); }
    std::optional<storage::Conversation> row(const QString& id) {
        for (const auto& c : runTask(db->run(storage::q::orderedConversations)))
            if (c.id == id) return c;
        return std::nullopt;
    }
    void addGroup(const QString& id, const QString& membersJson) {
        auto r = storage::ConversationsCompanion::insert(id, QStringLiteral("cat"));
        r.convType = QStringLiteral("group");
        r.memberIdsJson = std::optional<QString>(membersJson);
        r.memberCount = 3;
        runTask(db->insertConversationIfAbsent(r));
    }
    int64_t count(const QString& sql) {
        auto job = [sql](storage::Conn& c) { return c.scalarInt(sql, {}).value_or(-1); };
        return runTask(db->run(std::move(job)));
    }
    void addSenderKey(const QString& scope) {
        auto job = [scope](storage::Conn& c) {
            c.execute(
                QStringLiteral("INSERT INTO sender_keys VALUES (?, 'me', 1, X'01', X'02', 0, X'03', NULL, 0, 0, NULL)"),
                {scope});
        };
        runTask(db->run(std::move(job)));
    }

    FakePorts ports;
    std::unique_ptr<ConversationEventHandler> handler;
};

TEST_F(ConversationEventHandlerTest, DirectCreatedInsertsOnceAndAcknowledgesOnlyTheInsert) {
    const Json p = {{"conversation_id", "d1"}, {"created_by", "bob"}, {"created_by_username", "bob_u"},
                    {"participant_id", "me"},  {"message_id", "m1"},  {"created_at", "0001-01-01T00:00:00Z"}};
    EXPECT_TRUE(handle(ConversationFrame::directCreated, p));
    auto r = row("d1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->participantId, "bob");
    EXPECT_EQ(r->participantName, QString("bob_u"));
    EXPECT_EQ(r->convType, "direct");
    ASSERT_TRUE(r->lastMessageAt);
    EXPECT_EQ(storage::toEpochSeconds(*r->lastMessageAt), 1'700'000'000) << "a zero time is the arrival time";
    ASSERT_EQ(ports.identities.size(), 1u);
    EXPECT_EQ(ports.identities[0].userId, "bob");

    EXPECT_TRUE(handle(ConversationFrame::directCreated, p))
        << "a stored conversation is acknowledged, not delivered again";
    EXPECT_EQ(ports.identities.size(), 2u) << "but its names are still recorded";
}

TEST_F(ConversationEventHandlerTest, GroupCreatedFetchesMembersOrFallsBackToCreatorAndOwn) {
    const Json p = {
        {"conversation_id", "g1"}, {"created_by", "cat"}, {"group_name_enc", "VGVhbQ=="}, {"message_id", "m1"}};
    ports.members = {member("cat"), member("me"), member("dan")};
    EXPECT_TRUE(handle(ConversationFrame::groupCreated, p));
    auto r = row("g1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->memberIdsJson, QString(R"(["cat","me","dan"])"));
    EXPECT_EQ(r->memberCount, 3);
    EXPECT_EQ(r->groupName, QString("Team"));
    EXPECT_EQ(r->groupAdminId, QString("cat"));
    EXPECT_EQ(ports.namedMembers.size(), 1u);

    ports.membersFailure = ApiException(QStringLiteral("down"), 503);
    Json q = p;
    q["conversation_id"] = "g2";
    EXPECT_TRUE(handle(ConversationFrame::groupCreated, q));
    r = row("g2");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->memberIdsJson, QString(R"(["cat","me"])"));
    EXPECT_EQ(r->memberCount, 2);
}

TEST_F(ConversationEventHandlerTest, GroupCreatedWithNamedMembersFetchesOnlyForTheirNames) {
    ports.members = {member("zed")};
    const Json p = {
        {"conversation_id", "g1"}, {"created_by", "cat"}, {"member_ids", {"cat", "", "me"}}, {"message_id", "m1"}};
    EXPECT_TRUE(handle(ConversationFrame::groupCreated, p));
    EXPECT_EQ(row("g1")->memberIdsJson, QString(R"(["cat","me"])")) << "the event's members, not the fetched ones";
    EXPECT_EQ(ports.namedMembers.size(), 1u);
}

TEST_F(ConversationEventHandlerTest, DepartureOfAnotherMemberRenewsTheSenderKeyAndRewritesMembers) {
    addGroup("g1", R"(["cat","me","dan"])");
    const Json p = {{"conversation_id", "g1"},
                    {"action", "removed"},
                    {"user_id", "dan"},
                    {"by_user_id", "cat"},
                    {"message_id", "m1"}};
    EXPECT_TRUE(handle(ConversationFrame::memberChanged, p));
    EXPECT_EQ(row("g1")->memberIdsJson, QString(R"(["cat","me"])"));
    EXPECT_EQ(ports.renewed, QStringList{"g1"});
    EXPECT_EQ(ports.forgotten, QStringList{"dan"});
}

TEST_F(ConversationEventHandlerTest, OwnDepartureDeletesTheScopeKeysAndKeepsTheRow) {
    addGroup("g1", R"(["cat","me","dan"])");
    addSenderKey("g1");
    addSenderKey("g2");
    const Json p = {{"conversation_id", "g1"}, {"action", "left"}, {"user_id", "me"}, {"message_id", "m1"}};
    EXPECT_TRUE(handle(ConversationFrame::memberChanged, p));
    ASSERT_TRUE(row("g1"));
    EXPECT_EQ(row("g1")->memberIdsJson, QString(R"(["cat","dan"])"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sender_keys WHERE scope_id = 'g1'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sender_keys WHERE scope_id = 'g2'"), 1);
    EXPECT_TRUE(ports.renewed.isEmpty());
}

TEST_F(ConversationEventHandlerTest, OwnArrivalToAnUnknownGroupJoinsIt) {
    ports.members = {member("me"), member("cat"), member("dan")};
    kavru::Conversation entry;
    entry.id = "g1";
    entry.type = "group";
    entry.createdAt = QDateTime::fromSecsSinceEpoch(1'600'000'000);
    entry.groupAdminId = QString("cat");
    entry.groupNameEnc = QString("VGVhbQ==");
    entry.icon = QString("stamp1");
    ports.list = {entry};
    const Json p = {{"conversation_id", "g1"}, {"action", "added"}, {"user_id", "me"}, {"message_id", "m1"}};
    EXPECT_TRUE(handle(ConversationFrame::memberChanged, p));
    auto r = row("g1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->participantId, "cat") << "the first member who is not the own user";
    EXPECT_EQ(r->convType, "group");
    EXPECT_EQ(r->memberIdsJson, QString(R"(["me","cat","dan"])"));
    EXPECT_EQ(r->memberCount, 3);
    EXPECT_EQ(storage::toEpochSeconds(*r->lastMessageAt), 1'600'000'000);
    EXPECT_EQ(r->groupAdminId, QString("cat"));
    EXPECT_EQ(r->groupName, QString("Team"));
    EXPECT_EQ(ports.namedMembers.size(), 1u);
    ASSERT_EQ(ports.stamps.size(), 1u);
    EXPECT_EQ(ports.stamps[0].second, QString("stamp1"));
    EXPECT_EQ(ports.forgotten, QStringList{"me"});
}

TEST_F(ConversationEventHandlerTest, JoinFailuresAcknowledgeOnlyLastingRefusals) {
    struct Case {
        std::optional<int> status;
        bool acknowledged;
    };
    const Case cases[] = {{404, true}, {403, true}, {429, false}, {500, false}, {503, false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status ? c.status.value() : 0);
        ports.membersFailure = ApiException(QStringLiteral("refused"), c.status);
        const Json p = {{"conversation_id", "g9"}, {"action", "added"}, {"user_id", "me"}, {"message_id", "m1"}};
        EXPECT_EQ(handle(ConversationFrame::memberChanged, p), c.acknowledged);
        EXPECT_FALSE(row("g9")) << "nothing is stored";
    }
}

TEST_F(ConversationEventHandlerTest, GroupUpdatedForAnUnknownConversationDoesNothing) {
    const Json p = {{"conversation_id", "g1"}, {"group_name_enc", "VGVhbQ=="}, {"icon", nullptr}, {"message_id", "m1"}};
    EXPECT_FALSE(handle(ConversationFrame::groupUpdated, p));
    EXPECT_FALSE(row("g1"));
    EXPECT_TRUE(ports.stamps.empty());

    addGroup("g1", R"(["cat","me"])");
    EXPECT_TRUE(handle(ConversationFrame::groupUpdated, p));
    EXPECT_EQ(row("g1")->groupName, QString("Team"));
    ASSERT_EQ(ports.stamps.size(), 1u);
    EXPECT_FALSE(ports.stamps[0].second) << "a null icon is stamped as none";
}

TEST_F(ConversationEventHandlerTest, AFieldOfTheWrongKindFailsBeforeAnythingIsApplied) {
    addGroup("g1", R"(["cat","me","dan"])");
    const Json p = {
        {"conversation_id", "g1"}, {"action", "removed"}, {"user_id", "dan"}, {"username", "dan_u"}, {"by_user_id", 7}};
    EXPECT_THROW(handle(ConversationFrame::memberChanged, p), JsonReadError);
    EXPECT_EQ(row("g1")->memberIdsJson, QString(R"(["cat","me","dan"])"));
    EXPECT_TRUE(ports.identities.empty());
    EXPECT_TRUE(ports.forgotten.isEmpty());
}

}  // namespace
}  // namespace kavru::sync
