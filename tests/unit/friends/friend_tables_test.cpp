/*
 * Checks the friends list holder and the badge holder on real database tables; only the service
 * actions and the sync are fakes. A test opens the database, wraps it in the table adapter and
 * builds a holder on that, in this order, because the adapter is made from the open database. Rows
 * go in through the storage queries, and the test then runs the loop until the holder's state
 * shows them.
 */
#include "base/async/completer.h"
#include "core/storage/queries.h"
#include "features/friends/friends_adapters.h"
#include "features/friends/friends_cubit.h"
#include "tests/fakes/friends/friends_fakes.h"
#include "tests/support/db_loop_test.h"

#include <gtest/gtest.h>

namespace kavru::friends {
namespace {

class FriendTablesDbTest : public sync::test::DatabaseLoopTest {
protected:
    // Runs the loop until the holder's state meets `met`.
    template <class Holder>
    void waitForFriendsState(Holder& holder, std::function<bool(const typename Holder::State&)> met) {
        // A state that already fits ends the wait here; the listener below might otherwise wait
        // for a change that never comes.
        if (met(holder.state())) return;
        Completer<void> done;
        auto sub = holder.stream().listen([&](const typename Holder::State& s) {
            // More than one state may fit before the loop stops; the check completes the completer
            // for the first of them only.
            if (met(s) && !done.isCompleted()) done.complete();
        });
        // The lambda captures nothing and takes the completer by value, so the coroutine frame
        // owns a copy, which shares its completion with done.
        auto wait = [](Completer<void> d) -> QCoro::Task<void> { co_await d.future(); };
        runTask(wait(done));
    }

    // One request comes in, one goes out and one has neither direction, so a holder that did not
    // filter would count 3 requests where the tests expect 1.
    void writeFriendRows() {
        auto write = db->run([](storage::Conn& c) {
            auto ana = storage::FriendsCompanion::insert(QStringLiteral("u-ana"));
            ana.username = QStringLiteral("ana");
            storage::q::upsertFriend(c, ana);
            storage::q::upsertFriendRequest(
                c, storage::FriendRequestsCompanion::insert(QStringLiteral("u-in"), QStringLiteral("in")));
            storage::q::upsertFriendRequest(
                c, storage::FriendRequestsCompanion::insert(QStringLiteral("u-out"), QStringLiteral("out")));
            storage::q::upsertFriendRequest(
                c, storage::FriendRequestsCompanion::insert(QStringLiteral("u-odd"), QStringLiteral("sideways")));
        });
        runTask(std::move(write));
    }

    test::FakeFriendActions actions;
    test::FakeFriendsSync sync;
};

TEST_F(FriendTablesDbTest, MirrorsFriendsAndSplitsRequestsByDirection) {
    openDatabase();
    DatabaseFriendTables tables(*db);
    FriendsCubit cubit(tables, actions, sync);
    waitForFriendsState(cubit, [](const FriendsState& s) { return s.friendsLoaded && s.requestsLoaded; });
    EXPECT_TRUE(cubit.state().friends.empty());

    writeFriendRows();
    waitForFriendsState(cubit, [](const FriendsState& s) { return !s.friends.empty() && !s.outgoing.empty(); });
    ASSERT_EQ(cubit.state().friends.size(), 1u);
    EXPECT_TRUE(cubit.state().isFriend(QStringLiteral("u-ana")));
    ASSERT_EQ(cubit.state().incoming.size(), 1u);
    EXPECT_EQ(cubit.state().incoming[0].userId, QStringLiteral("u-in"));
    ASSERT_EQ(cubit.state().outgoing.size(), 1u);
    EXPECT_EQ(cubit.state().outgoing[0].userId, QStringLiteral("u-out"));
}

TEST_F(FriendTablesDbTest, TheBadgeCountsReceivedRequestsOnly) {
    openDatabase();
    DatabaseFriendTables tables(*db);
    FriendBadgeCubit badge(tables);
    writeFriendRows();
    waitForFriendsState(badge, [](const int& n) { return n > 0; });
    EXPECT_EQ(badge.state(), 1);
}

TEST_F(FriendTablesDbTest, TheSettleReadsBothTablesOnce) {
    openDatabase();
    DatabaseFriendTables tables(*db);
    FriendsCubit cubit(tables, actions, sync);
    waitForFriendsState(cubit, [](const FriendsState& s) { return s.friendsLoaded && s.requestsLoaded; });
    ASSERT_FALSE(cubit.state().loaded());
    // Both tables are empty, so it takes the end of the sync to make the lists count as loaded.
    sync.settling.complete();
    waitForFriendsState(cubit, [](const FriendsState& s) { return s.synced; });
    EXPECT_TRUE(cubit.state().loaded());
}

}  // namespace
}  // namespace kavru::friends
