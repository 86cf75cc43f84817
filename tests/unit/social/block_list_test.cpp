// The block list over the real database and a fake service.
#include "core/storage/app_database.h"
#include "core/social/block_list.h"

#include "base/async/completer.h"
#include "tests/support/db_loop_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

class FakeBlockApi : public BlockApi {
public:
    // The overrides pass their argument on to private coroutines that take it by value. A
    // coroutine keeps a reference parameter as a mere reference, which could dangle if the
    // caller's string were gone when it resumes; a value is stored in its frame.
    QCoro::Task<> block(const QString& userId) const override { return blockAs(userId); }
    QCoro::Task<> unblock(const QString& userId) const override { return unblockAs(userId); }
    QCoro::Task<std::vector<BlockedUserDto>> list() const override { return listAs(); }
    bool refuse = false;
    mutable QStringList calls;
    std::vector<BlockedUserDto> answer;
    std::optional<Completer<void>> gate;

private:
    QCoro::Task<> blockAs(QString userId) const {
        // Throws before the call is logged, so a refused block leaves no entry in calls.
        if (refuse) throw std::runtime_error("403");
        calls << "block " + userId;
        co_return;
    }
    QCoro::Task<> unblockAs(QString userId) const {
        calls << "unblock " + userId;
        co_return;
    }
    QCoro::Task<std::vector<BlockedUserDto>> listAs() const {
        if (gate) {
            // Waits on a copy, so the test may reset or replace the optional meanwhile. Copies
            // share their state: completing api.gate wakes this one.
            Completer<void> wait = *gate;
            co_await wait.future();
        }
        co_return std::vector<BlockedUserDto>(answer);
    }
};

class BlockListTest : public test::DatabaseLoopTest {
protected:
    void SetUp() override {
        openDatabase();
        // Takes the database by reference, so openDatabase() has to come first.
        list = std::make_unique<social::BlockList>(*db, api, clock);
    }
    QStringList stored() {
        QStringList ids;
        for (const auto& r : runTask(db->run(storage::q::listBlockedUsers))) ids << r.userId;
        // Sorted, so that comparisons do not depend on the order in which the query returns rows.
        ids.sort();
        return ids;
    }

    FakeBlockApi api;
    std::unique_ptr<social::BlockList> list;
};

TEST_F(BlockListTest, StoredListIsKnownOnlyAfterLoading) {
    // Written directly to the table, past the list, to show that isBlocked() answers from memory
    // and not from the database.
    runTask(db->run(storage::q::upsertBlockedUser, storage::BlockedUserRow{"eve", QString("eve"), std::nullopt,
                                                                           std::nullopt, storage::fromEpochMs(5)}));
    EXPECT_FALSE(list->isBlocked("eve"));
    runTask(list->load());
    EXPECT_TRUE(list->isBlocked("eve"));
}

TEST_F(BlockListTest, LocalChangesDuringARefreshWinOverTheAnswer) {
    // The answer is stale in both directions: it lacks "new" and still holds "lifted". Taking it
    // over as it stands would drop the fresh block and bring back the lifted one.
    api.answer = {{"old", QString("old"), std::nullopt, std::nullopt, std::nullopt}, {"lifted", {}, {}, {}, {}}};
    api.gate = Completer<void>();
    runTask(list->apply(social::BlockChangedEnvelope{"lifted", true, std::nullopt}));
    auto refreshing = list->refresh();
    // Lets the refresh reach the gate, so that the two changes below happen while its request is
    // open.
    drain();
    runTask(list->block("new", QString("newbie")));
    runTask(list->apply(social::BlockChangedEnvelope{"lifted", false, std::nullopt}));
    api.gate->complete();
    runTask(std::move(refreshing));
    EXPECT_TRUE(list->isBlocked("new")) << "blocked while the request was in flight";
    EXPECT_FALSE(list->isBlocked("lifted")) << "unblocked while the request was in flight";
    EXPECT_TRUE(list->isBlocked("old"));
    // The table must agree with memory, or the next load() would undo the local changes.
    EXPECT_EQ(stored(), (QStringList{"new", "old"}));
}

TEST_F(BlockListTest, MergingKeepsTimeAndNamesAndSignalsLifts) {
    QStringList lifted;
    auto sub = list->lifted().listen([&](const QString& id) { lifted << id; });
    runTask(list->block("ann", QString("ann1")));
    // A copy of the entry, kept to compare with the one after the second event.
    const auto first = list->byUserId().value().at("ann");
    clock.advance(1000);
    // A repeated block without a name may not erase what is known: the time stays the first one,
    // although the clock is 1000 further, and "ann1" stays. A name that does arrive, as "ann2"
    // below, replaces the old one.
    runTask(list->apply(social::BlockChangedEnvelope{"ann", true, std::nullopt}));
    const auto again = list->byUserId().value().at("ann");
    EXPECT_EQ(again.blockedAt, first.blockedAt);
    EXPECT_EQ(again.username, QString("ann1"));
    runTask(list->apply(social::BlockChangedEnvelope{"ann", true, QString("ann2")}));
    EXPECT_EQ(list->byUserId().value().at("ann").username, QString("ann2"));
    // A lift is signalled even for someone who was not on the list.
    runTask(list->apply(social::BlockChangedEnvelope{"stranger", false, std::nullopt}));
    runTask(list->forget("ann"));
    drain();
    EXPECT_EQ(lifted, QStringList{"stranger"}) << "forget never signals a lift";
    EXPECT_FALSE(list->isBlocked("ann"));

    api.refuse = true;
    // The error reaches the caller and the list stays as it was, so nobody appears blocked whom
    // the service did not accept.
    EXPECT_THROW(runTask(list->block("bob", std::nullopt)), std::runtime_error);
    EXPECT_FALSE(list->isBlocked("bob"));
}

TEST_F(BlockListTest, PeopleNewestFirstAndClear) {
    runTask(list->block("a", std::nullopt));
    // Gives the two blocks different times; without it the order of a and b would be undefined by
    // time.
    clock.advance(10);
    runTask(list->block("b", std::nullopt));
    const auto people = list->people();
    ASSERT_EQ(people.size(), 2u);
    EXPECT_EQ(people[0].userId, "b");
    // Empties memory only, which is why load() can bring a back from the stored rows.
    list->clear();
    EXPECT_FALSE(list->isBlocked("a"));
    EXPECT_EQ(stored(), (QStringList{"a", "b"})) << "stored rows stay";
    runTask(list->load());
    EXPECT_TRUE(list->isBlocked("a"));
}

}  // namespace
}  // namespace kavru::sync
