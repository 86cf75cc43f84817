// Conversation, group and member events applied to the real database.
#include "core/storage/app_database.h"
#include "core/sync/inbound/conversation_event_steps.h"

#include "tests/support/db_loop_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

class ConversationEventStepsTest : public test::DatabaseLoopTest {
protected:
    void SetUp() override { openDatabase(); }
    storage::Conversation row(const QString& id) {
        for (const auto& c : runTask(db->run(storage::q::orderedConversations)))
            if (c.id == id) return c;
        ADD_FAILURE() << "no row " << id.toStdString();
        return {};
    }
};

TEST_F(ConversationEventStepsTest, DirectCreatedInsertsOnceAndKeepsAKnownName) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1000);
    runTask(applyDirectInsert(*db, DirectConversationInsert{"d1", at, "bob", QString("bob")}));
    auto r = row("d1");
    EXPECT_EQ(r.participantId, "bob");
    EXPECT_EQ(r.participantName, QString("bob"));
    EXPECT_EQ(r.convType, "direct");
    EXPECT_EQ(r.memberCount, 2);
    EXPECT_EQ(storage::toEpochMs(*r.lastMessageAt), 1000);
    runTask(applyDirectInsert(*db, DirectConversationInsert{"d1", at, "bob", QString("other")}));
    EXPECT_EQ(row("d1").participantName, QString("bob"));
    EXPECT_TRUE(runTask(conversationExists(*db, "d1")));
    EXPECT_FALSE(runTask(conversationExists(*db, "d2")));
}

TEST_F(ConversationEventStepsTest, GroupsSnapshotsRenamesAndMembers) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(2000);
    runTask(applyGroupInsert(*db, GroupConversationInsert{"g1", "cat", {"cat", "me"}, false, at, QString("Crew")}));
    auto r = row("g1");
    EXPECT_EQ(r.memberIdsJson, QString(R"(["cat","me"])"));
    EXPECT_EQ(r.memberCount, 2);
    EXPECT_EQ(r.groupAdminId, QString("cat"));
    // A row that appeared meanwhile takes the members only when they are known.
    runTask(applyGroupInsert(*db, GroupConversationInsert{"g1", "cat", {"x"}, false, at, std::nullopt}));
    EXPECT_EQ(row("g1").memberIdsJson, QString(R"(["cat","me"])"));
    EXPECT_EQ(row("g1").groupName, QString("Crew"));
    runTask(applyGroupInsert(*db, GroupConversationInsert{"g1", "cat", {"cat", "me", "dan"}, true, at, std::nullopt}));
    EXPECT_EQ(row("g1").memberCount, 3);

    const auto snapshot = runTask(conversationSnapshot(*db, "g1"));
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->isGroup());
    EXPECT_EQ(snapshot->memberIds, (QStringList{"cat", "me", "dan"}));
    EXPECT_FALSE(runTask(conversationSnapshot(*db, "none")));

    runTask(applyGroupRename(*db, "g1", "Team"));
    EXPECT_EQ(row("g1").groupName, QString("Team"));
    runTask(applyMemberList(*db, "g1", {"cat", "me"}));
    EXPECT_EQ(row("g1").memberIdsJson, QString(R"(["cat","me"])"));
    EXPECT_EQ(row("g1").memberCount, 3) << "the count is left as it is";
}

}  // namespace
}  // namespace kavru::sync
