// Watched queries of the caches and people, the daily sweep's timer, and
// the worker's recovery from a job that leaves a transaction open.

#include "core/storage/daily_sweep.h"
#include "db_fixture.h"

namespace kavru::storage::test {
namespace {

// Collects a watch's values and lets the test wait for the n-th one.
template <class T>
struct Collector {
    std::vector<T> values;
    std::optional<Completer<void>> next;
    // How many values the current wait needs in total, counted from the first value and not from
    // the start of the wait.
    size_t wanted = 0;
    void operator()(const T& v) {
        // Stored before the size is tested, so the awaited value ends the wait itself: with 2
        // wanted and 1 stored, this push makes it 2.
        values.push_back(v);
        if (next && values.size() >= wanted) next->complete();
    }
};

class WatchTest : public DbTest {
protected:
    // Returns without waiting if n values have already come. Otherwise it sets the target and
    // makes a fresh completer, since one used by an earlier wait is already done.
    template <class T>
    void waitFor(Collector<T>& c, size_t n) {
        if (c.values.size() >= n) return;
        c.wanted = n;
        c.next.emplace();
        auto wait = [](Completer<void> done) -> QCoro::Task<void> { co_await done.future(); };
        runTask(wait(*c.next));
    }
};

CachedChannel named(const QString& id, const QString& name) {
    return CachedChannel{id, "text", 0, name, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

TEST_F(WatchTest, ChannelNameEmitsOnlyWhenCachedAndChanged) {
    Collector<std::optional<QString>> names;
    // Passed by reference so that values land in this collector, the one waitFor looks at, and not
    // in a copy.
    auto sub = q::watchCachedChannelName(db(), "ch").listen(std::ref(names));
    runTask(db().run(q::replaceChannels, "s", {named("other", "x")}));  // still not cached: nothing
    runTask(db().run(q::replaceChannels, "s", {named("ch", "General")}));
    waitFor(names, 1);
    runTask(db().run(q::replaceChannels, "s", {named("ch", "General")}));  // same name: nothing new
    runTask(db().run(q::replaceChannels, "s", {named("ch", "Lounge")}));
    waitFor(names, 2);
    // The exact list also proves the silent steps: neither the missing channel nor the repeated
    // "General" added an entry.
    EXPECT_EQ(names.values, (std::vector<std::optional<QString>>{QString("General"), QString("Lounge")}));
}

TEST_F(WatchTest, FriendsAndIncomingRequestCount) {
    Collector<std::vector<Friend>> friends;
    Collector<int64_t> incoming;
    auto a = q::watchFriends(db()).listen(std::ref(friends));
    auto b = q::watchIncomingRequestCount(db()).listen(std::ref(incoming));
    // Both starting values are taken before any write, so each later value can be tied to the
    // write just before it.
    waitFor(friends, 1);
    waitFor(incoming, 1);
    EXPECT_TRUE(friends.values[0].empty());
    EXPECT_EQ(incoming.values[0], 0);
    runTask(db().run(q::replaceFriendRequests,
                     {FriendRequestsCompanion::insert("u1", "in"), FriendRequestsCompanion::insert("u2", "out"),
                      FriendRequestsCompanion::insert("u3", "out")}));
    waitFor(incoming, 2);
    // Three requests were stored, but only u1 has direction "in", so the count is 1.
    EXPECT_EQ(incoming.values.back(), 1);
    runTask(db().run(q::deleteFriendRequest, "u1"));
    waitFor(incoming, 3);
    EXPECT_EQ(incoming.values.back(), 0);
    runTask(db().run(q::upsertFriend, FriendsCompanion::insert("f1")));
    waitFor(friends, 2);
    EXPECT_EQ(friends.values.back().size(), 1u);
    runTask(db().run(q::replaceFriends, {}));
    waitFor(friends, 3);
    EXPECT_TRUE(friends.values.back().empty());
}

TEST_F(WatchTest, SecretChannelUnreadSignalsEveryCountChange) {
    int signalCount = 0;
    std::optional<Completer<void>> third;
    third.emplace();
    auto sub = q::watchSecretChannelUnread(db(), [&] {
        if (++signalCount == 3) third->complete();
    });
    runTask(db().run(q::bumpSecretChannelUnread, "sc", false));
    // The three signals are the bump, this call and the clear. If this one were silent, the wait
    // for the third would not end.
    runTask(db().run(q::uncountSecretChannelMessage, "none", false));  // no row: still signalCount
    runTask(db().run(q::clearSecretChannelUnread, "sc"));
    auto wait = [](Completer<void> done) -> QCoro::Task<void> { co_await done.future(); };
    runTask(wait(*third));
    EXPECT_EQ(signalCount, 3);
}

TEST_F(DbTest, DailySweepStartsOnceAndTicksDaily) {
    db();
    auto insertStale = [this](const QString& key) {
        // 31 days are 2,678,400,000 ms, more than a 32-bit int can hold, hence the LL.
        const int64_t cutoffAgo = clock.nowMs() - 31LL * 86'400'000;
        tx([=](Conn& c) {
            c.execute("INSERT INTO held_changes VALUES (?, 's', 't', 'u', 0, x'00', ?)", {key, cutoffAgo});
        });
    };
    auto held = [this] { return tx([](Conn& c) { return *c.scalarInt("SELECT COUNT(*) FROM held_changes"); }); };
    // Put in before the start, so that the sweep made at start has a row to remove.
    insertStale("a");
    DailySweep sweep(db(), clock);
    sweep.start();
    sweep.start();  // a second start neither sweeps nor adds a timer
    EXPECT_EQ(clock.pendingTimers(), 1u);
    const auto settle = [this] {
        return runTask(db().run(q::outboxPendingCount));
    };  // the sweep's job ran before this one
    settle();
    EXPECT_EQ(held(), 0);
    // This row is past its age already when written, so only the timer decides when it goes: it
    // must still be there 1 ms short of the period.
    insertStale("b");
    clock.advance(DailySweep::kPeriodMs - 1);
    settle();
    EXPECT_EQ(held(), 1);
    clock.advance(1);
    settle();
    settle();
    EXPECT_EQ(held(), 0);
}

TEST_F(DbTest, AJobThatLeavesATransactionOpenIsRolledBack) {
    EXPECT_THROW(runTask(db().run([](Conn& c) {
                     // A bare BEGIN has no wrapper to end it, so the exception leaves the job with
                     // the transaction still open.
                     c.exec("BEGIN");
                     c.exec("INSERT INTO app_flags (key, value) VALUES ('k', '1')");
                     throw std::runtime_error("forgot to finish");
                 })),
                 std::runtime_error);
    // Zero shows that the insert was undone, and that the worker still takes transactions after
    // the failed job.
    EXPECT_EQ(tx([](Conn& c) { return *c.scalarInt("SELECT COUNT(*) FROM app_flags"); }), 0);
}

TEST(Rows, CompanionCopyWithAndRowColumns) {
    auto base = MessagesCompanion::insert("m", "c", "u", "t", 0, 0);
    MessagesCompanion reply;
    reply.replyTo = std::optional<QString>("r");
    reply.quoteDeleted = true;
    // Only the fields set in the reply replace those of the base; the id is unset there, so "m" is
    // kept.
    const auto merged = base.copyWith(reply);
    EXPECT_EQ(merged.id, std::optional<QString>("m"));
    EXPECT_EQ(merged.replyTo, NullableField<QString>(QString("r")));
    EXPECT_EQ(merged.quoteDeleted, std::optional<bool>(true));
    MessagesCompanion clear;
    // A present null differs from an unset field: copying it over clears the "r", where an unset
    // one would leave it.
    clear.replyTo = presentNull<QString>();
    EXPECT_EQ(merged.copyWith(clear).replyTo, presentNull<QString>());

    MediaFile file{"k", "c", "m", "f", 1, fromEpochSeconds(1), std::nullopt, std::nullopt};
    // The names are C strings, so this compares their characters; a plain inequality would compare
    // pointers.
    for (const auto& [name, value] : file.toColumns()) EXPECT_STRNE(name, "channel_id");
    const auto moved = file.copyWith(QString("c2"), QString("m2"));
    EXPECT_EQ(moved.conversationId, "c2");
    EXPECT_EQ(moved.storageKey, "k");
}

}  // namespace
}  // namespace kavru::storage::test
