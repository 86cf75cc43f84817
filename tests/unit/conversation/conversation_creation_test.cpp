// Creating conversations: form checks, stored rows, member changes.
#include "core/conversation/conversation_creation.h"

#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <map>

namespace kavru::conversation {
namespace {

class FakeServices : public ConversationServices {
public:
    QCoro::Task<UserProfile> getUserById(QString userId) override {
        calls << "getUser " + userId;
        if (profileFails) throw std::runtime_error("offline");
        co_return UserProfile(profile);
    }
    QCoro::Task<CreatedConversation> createConversation(QString userId) override {
        calls << "create " + userId;
        co_return CreatedConversation{"conv-" + userId, QDateTime::fromMSecsSinceEpoch(5000), std::nullopt};
    }
    QCoro::Task<CreatedConversation> createGroup(QByteArray nameUtf8, QStringList memberIds) override {
        calls << "group " + QString::fromUtf8(nameUtf8) + " " + memberIds.join(",");
        co_return CreatedConversation{"grp", QDateTime::fromMSecsSinceEpoch(6000), admin};
    }
    QCoro::Task<void> addMember(QString conversationId, QString userId) override {
        calls << "add " + userId;
        if (userId == refuse) throw std::runtime_error("403");
        roster.push_back({userId});
        co_return;
    }
    QCoro::Task<void> removeMember(QString conversationId, QString userId) override {
        calls << "remove " + userId;
        std::erase_if(roster, [&](const ConversationMember& m) { return m.userId == userId; });
        co_return;
    }
    QCoro::Task<std::vector<ConversationMember>> getMembers(QString) override {
        calls << "members";
        co_return std::vector<ConversationMember>(roster);
    }
    QCoro::Task<std::optional<QString>> ownUserId() override {
        co_return std::optional<QString>(own);
    }  // a copy: QCoro moves from lvalues
    QCoro::Task<void> markDeleted(QString userId) override {
        calls << "deleted " + userId;
        co_return;
    }
    QCoro::Task<void> upsertUserStamp(QString userId, std::optional<QString>) override {
        calls << "stamp " + userId;
        co_return;
    }
    QCoro::Task<void> upsertMembers(std::vector<ConversationMember> members) override {
        calls << QString("faces %1").arg(members.size());
        co_return;
    }
    void invalidateDeviceCacheForUser(const QString& userId) override { calls << "forget " + userId; }
    QCoro::Task<void> mustRenew(QString scopeId) override {
        calls << "renew " + scopeId;
        co_return;
    }

    UserProfile profile;
    bool profileFails = false;
    std::optional<QString> own = QString("me");
    std::optional<QString> admin;
    QString refuse;
    std::vector<ConversationMember> roster;
    QStringList calls;
};

class FakeRows : public ConversationRows {
public:
    QCoro::Task<bool> insertIfAbsent(storage::ConversationsCompanion row) override {
        if (rows.count(*row.id)) co_return false;
        rows[*row.id] = row;
        co_return true;
    }
    QCoro::Task<void> update(QString id, storage::ConversationsCompanion changes) override {
        updates.push_back({id, changes});
        co_return;
    }
    std::map<QString, storage::ConversationsCompanion> rows;
    std::vector<std::pair<QString, storage::ConversationsCompanion>> updates;
};

class ConversationCreationTest : public kavru::test::LoopTest {
protected:
    FakeServices services;
    FakeRows rows;
};

TEST_F(ConversationCreationTest, GroupFormChecksBeforeAnyRequest) {
    struct Case {
        QStringList members;
        const char* name;
        std::optional<GroupFormRefusal> refusal;
    };
    const Case cases[] = {
        {{"me", "b", "b"}, "Team", GroupFormRefusal::tooFewMembers},
        {{"b", "c"}, "   ", GroupFormRefusal::noName},
        {{"c", "b", "me"}, " Team ", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.refusal) {
            try {
                checkGroupForm(c.members, c.name, "me");
                ADD_FAILURE() << "no refusal";
            } catch (const GroupFormException& e) {
                EXPECT_EQ(e.refusal(), *c.refusal);
            }
        } else {
            const auto form = checkGroupForm(c.members, c.name, "me");
            EXPECT_EQ(form.others, (QStringList{"b", "c"}));
            EXPECT_EQ(form.name, "Team");
        }
    }
    EXPECT_THROW(runTask(createGroupConversation(services, rows, {"me", "b", "b"}, "x")), GroupFormException);
    EXPECT_TRUE(services.calls.isEmpty());
    services.own.reset();
    EXPECT_THROW(runTask(createGroupConversation(services, rows, {"a", "b"}, "x")), std::logic_error);
}

TEST_F(ConversationCreationTest, NewGroupListsOwnIdFirstThenSortedOthers) {
    const QString id = runTask(createGroupConversation(services, rows, {"zed", "amy", "me"}, "  Crew "));
    EXPECT_EQ(id, "grp");
    EXPECT_EQ(services.calls, QStringList{"group Crew amy,zed"});
    const auto& row = rows.rows.at("grp");
    EXPECT_EQ(row.memberIdsJson, std::optional<std::optional<QString>>(QString(R"(["me","amy","zed"])")));
    EXPECT_EQ(row.participantId, QString("amy"));
    EXPECT_EQ(row.groupName, std::optional<std::optional<QString>>(QString("Crew")));
    EXPECT_EQ(row.memberCount, 3);
    EXPECT_EQ(row.groupAdminId, std::optional<std::optional<QString>>(QString("me")));
    EXPECT_EQ(row.convType, QString("group"));
}

TEST_F(ConversationCreationTest, DirectConversationSurvivesAFailedLookup) {
    services.profileFails = true;
    EXPECT_EQ(runTask(ensureDirectConversation(services, rows, "bob")), "conv-bob");
    EXPECT_FALSE(rows.rows.at("conv-bob").participantName.has_value());
    // Existing row: the name is left as it was when none was found.
    EXPECT_EQ(runTask(ensureDirectConversation(services, rows, "bob")), "conv-bob");
    ASSERT_EQ(rows.updates.size(), 1u);
    EXPECT_EQ(rows.updates[0].second.participantId, QString("bob"));
    EXPECT_FALSE(rows.updates[0].second.participantName.has_value());

    services.profileFails = false;
    services.profile = UserProfile{.username = QString("gone"), .deleted = true};
    runTask(ensureDirectConversation(services, rows, "dan"));
    EXPECT_TRUE(services.calls.contains("deleted dan"));
    EXPECT_TRUE(services.calls.contains("create dan"));
    services.profile = UserProfile{.username = QString("  eve "), .avatar = QString("stamp")};
    runTask(ensureDirectConversation(services, rows, "eve"));
    EXPECT_EQ(rows.rows.at("conv-eve").participantName, std::optional<std::optional<QString>>(QString("eve")));
}

TEST_F(ConversationCreationTest, AddingMembersStopsAtTheFirstRefusal) {
    services.refuse = "b";
    EXPECT_THROW(runTask(addGroupMembers(services, rows, "grp", {"a", "b", "c"})), std::runtime_error);
    EXPECT_EQ(services.calls, (QStringList{"add a", "add b"}));
    EXPECT_TRUE(rows.updates.empty());
    services.refuse.clear();
    services.calls.clear();
    services.roster = {{"me"}};
    const auto ids = runTask(addGroupMembers(services, rows, "grp", {"x"}));
    EXPECT_EQ(ids, (QStringList{"me", "x"}));
    EXPECT_EQ(services.calls, (QStringList{"add x", "forget x", "members", "faces 2"}));
}

TEST_F(ConversationCreationTest, RemovingRenewsTheKeyAfterTheRosterIsStored) {
    services.roster = {{"me"}, {"a"}, {"b"}};
    const auto ids = runTask(removeGroupMember(services, rows, "grp", "a"));
    EXPECT_EQ(ids, (QStringList{"me", "b"}));
    EXPECT_EQ(services.calls, (QStringList{"remove a", "members", "faces 2", "renew grp"}));
    ASSERT_EQ(rows.updates.size(), 1u);
    EXPECT_EQ(rows.updates[0].second.memberCount, 2);
}

}  // namespace
}  // namespace kavru::conversation
