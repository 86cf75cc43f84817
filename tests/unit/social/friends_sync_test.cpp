// Friends sync over the real database and fake service calls.
#include "core/storage/app_database.h"
#include "core/social/friends_sync.h"

#include "tests/support/db_loop_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

class NoBlocks : public BlockApi {
public:
    QCoro::Task<> block(const QString&) const override { co_return; }
    QCoro::Task<> unblock(const QString&) const override { co_return; }
    QCoro::Task<std::vector<BlockedUserDto>> list() const override {
        // Counted before the answer, so a test can tell that a block list refresh was asked for.
        ++lists;
        co_return std::vector<BlockedUserDto>{};
    }
    mutable int lists = 0;
};

class FakeFriendsPorts : public social::FriendsSyncPorts {
public:
    bool socketConnected() const override { return connected; }
    Subscription onConnected(std::function<void()> l) override {
        // Drops the number the stream carries; the listener only needs to know that a connect
        // happened.
        return connects.listen([l](const int&) { l(); });
    }
    QCoro::Task<std::vector<social::FriendEntry>> listFriends() override {
        if (friendsGate) {
            // The copy keeps the wait valid when a test resets friendsGate while a refresh is held
            // here.
            Completer<void> gate = *friendsGate;
            co_await gate.future();
        }
        co_return std::vector<social::FriendEntry>{{"f1", QString("fay"), QString("Fay"), QString("s1"), std::nullopt}};
    }
    QCoro::Task<std::pair<std::vector<social::FriendEntry>, std::vector<social::FriendEntry>>> listRequests() override {
        co_return std::make_pair(std::vector<social::FriendEntry>{{"in1", QString("ina"), {}, {}, std::nullopt}},
                                 std::vector<social::FriendEntry>{{"out1", QString("otto"), {}, {}, std::nullopt}});
    }
    // A fixed number that the manager has to hand back as since in recordPeople(), which shows
    // that it read the count and passed it on.
    int64_t directoryWriteCount() override { return 42; }
    QCoro::Task<void> recordPeople(std::vector<social::FriendEntry> people, int64_t since) override {
        recorded = static_cast<int>(people.size());
        recordedSince = since;
        co_return;
    }
    QCoro::Task<void> readOwnProfile() override {
        ++ownReads;
        if (ownGate) {
            Completer<void> gate = *ownGate;
            // Emptied before waiting, so the gate holds just the first read and a following one
            // runs straight through.
            ownGate.reset();
            co_await gate.future();
        }
        co_return;
    }
    bool connected = true;
    Stream<int> connects;
    std::optional<Completer<void>> friendsGate, ownGate;
    int recorded = 0, ownReads = 0;
    int64_t recordedSince = 0;
};

class FriendsSyncTest : public test::DatabaseLoopTest {
protected:
    void SetUp() override {
        openDatabase();
        blocks = std::make_unique<social::BlockList>(*db, blockApi, clock);
        // Refers to the ports and the block list, so it is created after them and, being declared
        // last, destroyed first.
        sync = std::make_unique<social::FriendsSyncManager>(*db, ports, *blocks);
    }
    NoBlocks blockApi;
    FakeFriendsPorts ports;
    std::unique_ptr<social::BlockList> blocks;
    std::unique_ptr<social::FriendsSyncManager> sync;
};

TEST_F(FriendsSyncTest, AConnectRefreshesEverythingAndSettles) {
    // The port reports a connected socket from the beginning, so start() refreshes without waiting
    // for a connect event.
    sync->start();
    runTask(sync->settled());
    const auto friends = runTask(db->run(storage::q::getFriends));
    ASSERT_EQ(friends.size(), 1u);
    EXPECT_EQ(friends[0].username, QString("fay"));
    const auto in = runTask(db->run(storage::q::friendRequestById, "in1"));
    ASSERT_TRUE(in);
    EXPECT_EQ(in->direction, "in");
    EXPECT_TRUE(in->createdAt.isValid()) << "stored with the time of insertion";
    EXPECT_EQ(runTask(db->run(storage::q::friendRequestById, "out1"))->direction, "out");
    // One friend, one incoming and one outgoing request are recorded together in a single call.
    EXPECT_EQ(ports.recorded, 3);
    EXPECT_EQ(ports.recordedSince, 42);
    // Runs what is still queued, since the own profile and block list reads need not have finished
    // when settled() completes.
    drain();
    EXPECT_EQ(ports.ownReads, 1);
    EXPECT_EQ(blockApi.lists, 1);
}

// The first ask starts a read that waits at the gate. The second and third arrive meanwhile and
// share one further read, because the running one may have missed what they were asked for: 2
// reads for 3 asks.
TEST_F(FriendsSyncTest, OwnProfileAsksDuringAReadCauseExactlyOneMore) {
    ports.ownGate = Completer<void>();
    // Taken before the first read, because readOwnProfile() empties the optional and nothing would
    // be left there to complete.
    Completer<void> gate = *ports.ownGate;
    auto first = sync->rereadOwnProfile();
    auto second = sync->rereadOwnProfile();
    auto third = sync->rereadOwnProfile();
    gate.complete();
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(std::move(third));
    EXPECT_EQ(ports.ownReads, 2);
}

TEST_F(FriendsSyncTest, AStopMakesANewSettledThatAnOldRefreshCannotComplete) {
    // Keeps start() from refreshing by itself, so the only refresh is the one held at the gate
    // below.
    ports.connected = false;
    sync->start();
    ports.friendsGate = Completer<void>();
    Completer<void> gate = *ports.friendsGate;
    auto running = sync->refresh();
    drain();
    int resets = 0;
    auto sub = sync->resets().listen([&](const int&) { ++resets; });
    // Stops the manager while its refresh is still waiting. The refresh then ends normally, but it
    // belongs to the time before the stop and may not complete the settled() asked for afterwards.
    sync->dispose();
    gate.complete();
    runTask(std::move(running));
    drain();
    EXPECT_EQ(resets, 1);
    bool settled = false;
    // The captures live in the lambda object, not in the coroutine's frame, so the lambda is kept
    // in a variable that outlives the task.
    auto waiting = [&]() -> QCoro::Task<void> {
        co_await sync->settled();
        settled = true;
    };
    auto task = waiting();
    drain();
    EXPECT_FALSE(settled) << "stopped: nothing starts a refresh";
    ports.friendsGate.reset();
    sync->start();
    // The port still answers that it is not connected, so it is this event that starts the refresh
    // and completes the waiting task.
    ports.connects.add(1);
    runTask(std::move(task));
    EXPECT_TRUE(settled);
}

}  // namespace
}  // namespace kavru::sync
