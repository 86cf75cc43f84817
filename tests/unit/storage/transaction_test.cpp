// Transactions on the worker: savepoints, announcements after commit only,
// the busy re-runs of the rerunnable form, checkpoints and watched queries.

#include "db_fixture.h"

#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <atomic>

namespace kavru::storage::test {
namespace {

// Drives the database through jobs handed to its worker: a test queues a callback with run, tx or
// rerunnableTransaction, lets runTask wait for it, and then checks rows, run counts or
// announcements. Watches and change listeners are fed by committed writes, so those tests write
// first and then drain or wait before they look. LockedDbTest adds a second connection that holds
// the write lock, which makes the busy paths real instead of thrown by hand.
MessagesCompanion msg(const QString& id, const QString& conv = "c1", int64_t createdMs = 1000) {
    auto m = MessagesCompanion::insert(id, conv, "u1", "body", 0, 0);
    m.createdAt = fromEpochMs(createdMs);
    return m;
}

// A table name can't be bound as a parameter, so it is quoted into the text. The result is
// dereferenced unchecked because COUNT(*) gives a row even for an empty table.
int64_t count(Conn& c, const QString& table) {
    return *c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM %1").arg(quoteIdentifier(table)));
}

// Thousands of finished jobs whose awaiting tasks each hold the loop a
// little: their results come back in order, and the loop turns every few
// dozen of them instead of once the whole queue is through.
TEST_F(DbTest, ResultsOfManyJobsComeBackInOrderWhileTheLoopKeepsTurning) {
    db();
    constexpr int kJobs = 1500;
    std::vector<int> order;
    std::vector<size_t> doneAtTurn;
    std::vector<QCoro::Task<void>> waiting;
    waiting.reserve(kJobs);
    // The database and the output come in as parameters because a coroutine keeps its parameters,
    // but not a lambda's captures. The task starts when called, so the job is queued before the
    // caller awaits anything.
    auto one = [](AppDatabase& d, int i, std::vector<int>& out) -> QCoro::Task<void> {
        auto job = d.run([i](Conn&) { return i; });
        const int got = co_await job;
        out.push_back(got);
        QThread::usleep(100);  // a continuation with real work to do
    };
    // The worker is held until every job is queued, so their results are
    // all waiting at once when it lets go.
    std::atomic<bool> gate{false};
    auto held = db().run([&gate](Conn&) {
        while (!gate.load()) QThread::usleep(200);
        return 0;
    });
    for (int i = 0; i < kJobs; ++i) waiting.push_back(one(db(), i, order));
    // The timer can fire only once runTask turns the loop, and by then the loop above has queued
    // all 1500 jobs.
    QTimer::singleShot(100, [&gate] { gate = true; });
    QTimer turn;
    // A zero timer fires as the loop turns, so neighbouring entries differ by the results handled
    // in between: 40 then 90 means 50 in one stretch.
    QObject::connect(&turn, &QTimer::timeout, [&] { doneAtTurn.push_back(order.size()); });
    turn.start(0);
    runTask([](std::vector<QCoro::Task<void>>& tasks) -> QCoro::Task<void> {
        for (auto& t : tasks) co_await t;
    }(waiting));
    runTask(std::move(held));
    for (int i = 0; i < kJobs; ++i) ASSERT_EQ(order[size_t(i)], i);
    size_t largestPass = 0;
    for (size_t i = 1; i < doneAtTurn.size(); ++i)
        largestPass = std::max(largestPass, doneAtTurn[i] - doneAtTurn[i - 1]);
    // Handling the whole backlog in one go would show here as a step of up to 1500, with the loop
    // held for at least 150 ms (1500 times 100 microseconds).
    EXPECT_LE(largestPass, 120u);
}

TEST_F(DbTest, SavepointRollbackKeepsOuterWrites) {
    tx([](Conn& c) {
        q::insertMessage(c, msg("outer"), 0);
        // The catch has to sit inside the outer body. An exception that left it would roll back
        // the outer transaction too, and the "outer" row with it.
        try {
            c.transaction([](Conn& inner) {
                q::insertMessage(inner, msg("inner"), 0);
                throw std::runtime_error("inner fails");
            });
        } catch (const std::runtime_error&) {}
    });
    EXPECT_TRUE(runTask(db().run(q::messageById, "outer")).has_value());
    EXPECT_FALSE(runTask(db().run(q::messageById, "inner")).has_value());
}

TEST_F(DbTest, OuterRollbackDiscardsNestedWrites) {
    EXPECT_THROW(tx([](Conn& c) {
                     // The inner transaction ends normally, yet its row lasts only if the outer
                     // one commits.
                     c.transaction([](Conn& inner) { q::insertMessage(inner, msg("inner"), 0); });
                     throw std::runtime_error("outer fails");
                 }),
                 std::runtime_error);
    EXPECT_FALSE(runTask(db().run(q::messageById, "inner")).has_value());
}

TEST_F(DbTest, AnnouncementsArriveAfterCommitOnly) {
    db();
    std::vector<TableSet> seen;
    auto sub = db().changes().listen([&](const TableSet& t) { seen.push_back(t); });

    EXPECT_THROW(tx([](Conn& c) {
                     q::insertMessage(c, msg("a"), 0);
                     throw std::runtime_error("rolled back");
                 }),
                 std::runtime_error);
    // Pending deliveries get their chance to run first; without this, an empty list would prove
    // nothing.
    drain();
    EXPECT_TRUE(seen.empty());

    tx([](Conn& c) {
        q::insertMessage(c, msg("b"), 0);
        q::updateConversationOnNewMessage(c, "none", fromEpochMs(1), true);  // no row: no announcement
    });
    drain();
    ASSERT_EQ(seen.size(), 1u);
    // The update matched no row, so its table is missing from the set although the statement ran
    // in the same commit.
    EXPECT_EQ(seen[0], TableSet{"messages"});

    // A savepoint that rolls back takes its announcements with it.
    tx([](Conn& c) {
        q::enqueueOutbox(c, OutboxCompanion::insert("o1", "c1", Blob{1}, "[]"));
        try {
            c.transaction([](Conn& inner) {
                q::upsertFriend(inner, FriendsCompanion::insert("f1"));
                throw std::runtime_error("inner fails");
            });
        } catch (const std::runtime_error&) {}
    });
    drain();
    ASSERT_EQ(seen.size(), 2u);
    // Only the outer write's table is left: the friend row was undone with its savepoint, while
    // the outbox row was committed.
    EXPECT_EQ(seen[1], TableSet{"outbox"});
}

TEST_F(DbTest, BusyErrorsAreRerunAndTheFifthGivesUp) {
    struct Case {
        int busyAttempts;
        int expectedRuns;
        bool succeeds;
    };
    // With 4 busy attempts the fifth run returns 5. With 5 the last permitted run is busy as well,
    // so its error reaches the caller and no sixth run follows.
    for (const Case& k : {Case{0, 1, true}, Case{4, 5, true}, Case{5, 5, false}}) {
        int runs = 0;
        auto task = db().rerunnableTransaction([&runs, k](Conn& c) {
            ++runs;
            if (runs <= k.busyAttempts) throw SqliteError(SQLITE_BUSY_SNAPSHOT, "busy snapshot");
            return runs;
        });
        if (k.succeeds) {
            EXPECT_EQ(runTask(std::move(task)), k.expectedRuns);
        } else {
            try {
                runTask(std::move(task));
                ADD_FAILURE() << "expected busy";
            } catch (const SqliteError& e) {
                // The extended code must come through whole: SQLITE_BUSY_SNAPSHOT is 517, and
                // cutting it down to the primary code would leave 5, plain SQLITE_BUSY.
                EXPECT_EQ(e.extendedCode(), SQLITE_BUSY_SNAPSHOT);
            }
        }
        EXPECT_EQ(runs, k.expectedRuns) << "busy attempts " << k.busyAttempts;
    }
}

class LockedDbTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        busyTimeoutMs = 0;  // busy is reported at once
        other = std::make_unique<RawDb>(db().databaseFile());
        // IMMEDIATE takes the write lock now rather than at the first write. It stays held until a
        // test commits on this connection or the connection goes away.
        other->exec("BEGIN IMMEDIATE");
        other->exec("INSERT INTO app_flags (key, value) VALUES ('held', '1')");
    }
    std::unique_ptr<RawDb> other;
};

TEST_F(LockedDbTest, RerunsWhileAnotherConnectionHoldsTheWriteLockThenGivesUp) {
    int runs = 0;
    try {
        runTask(db().rerunnableTransaction([&runs](Conn& c) {
            // Counted before the write, since the write is what meets the lock; placed after it,
            // the failed attempts would go uncounted.
            ++runs;
            q::setPendingDeviceBanner(c, true);
        }));
        ADD_FAILURE() << "expected busy";
    } catch (const SqliteError& e) {
        EXPECT_TRUE(e.isBusy()) << e.what();
    }
    EXPECT_EQ(runs, AppDatabase::kRerunAttempts);
}

TEST_F(LockedDbTest, SucceedsOnceTheLockIsReleased) {
    int runs = 0;
    RawDb* holder = other.get();
    runTask(db().rerunnableTransaction([&runs, holder](Conn& c) {
        // Runs 1 and 2 fail on the lock, and run 3 frees it just before its own write. The commit
        // has to come before the body reads anything, as a snapshot older than that commit could
        // not be upgraded to a write.
        if (++runs == 3) holder->exec("COMMIT");
        q::setPendingDeviceBanner(c, true);
    }));
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(runTask(db().run(q::pendingDeviceBanner)));
}

TEST_F(DbTest, ConstraintFailureIsNotRerun) {
    insert(msg("dup"));
    int runs = 0;
    try {
        runTask(db().rerunnableTransaction([&runs](Conn& c) {
            ++runs;
            q::insertMessage(c, msg("dup"), 0);
        }));
        ADD_FAILURE() << "expected a constraint error";
    } catch (const SqliteError& e) {
        EXPECT_TRUE(e.isConstraint());
    }
    // Running again can't cure a duplicate id, so the error comes out after a single run.
    EXPECT_EQ(runs, 1);
}

TEST_F(DbTest, CheckpointCompletesAndReportsABusyReader) {
    busyTimeoutMs = 0;
    insert(msg("a"));
    EXPECT_TRUE(runTask(db().checkpoint()));
    insert(msg("b"));
    RawDb reader(db().databaseFile());
    reader.exec("BEGIN");
    // BEGIN alone pins nothing in SQLite; the snapshot starts with this first read, so the count
    // is needed for more than its value.
    ASSERT_EQ(count(reader.conn(), "messages"), 2);  // the reader holds a snapshot
    insert(msg("c"));
    // Message "c" was written after the reader's snapshot, so the checkpoint can't finish while
    // that reader is open.
    EXPECT_FALSE(runTask(db().checkpoint()));
    reader.exec("COMMIT");
    EXPECT_EQ(tx([](Conn& c) { return count(c, "messages"); }), 3);
}

TEST_F(DbTest, WatchedCountEmitsAtOnceAndOnlyOnChange) {
    std::vector<int64_t> counts;
    std::optional<Completer<void>> next;
    // Returns at once if n values are there already. Otherwise it ends on the very next value, not
    // on the n-th, which is enough while the test is one value behind.
    auto waitFor = [&](size_t n) {
        if (counts.size() >= n) return;
        next.emplace();
        auto wait = [](Completer<void> c) -> QCoro::Task<void> { co_await c.future(); };
        runTask(wait(*next));
    };
    auto sub = q::watchOutboxPendingCount(db()).listen([&](const int64_t& n) {
        counts.push_back(n);
        if (next) next->complete();
    });
    waitFor(1);
    auto row = OutboxCompanion::insert("o1", "c1", Blob{1, 2}, "[]");
    runTask(db().run(q::enqueueOutbox, row));
    waitFor(2);
    runTask(db().run(q::markOutboxFailed, "o1"));  // same count: recounted, not emitted
    runTask(db().run(q::enqueueOutbox, row));      // overwrite: same count
    runTask(db().run(q::dequeueOutbox, "o1"));
    waitFor(3);
    // The wait would also end on an unwanted repeat, so the full list is compared: 0 at the start,
    // 1 after the enqueue, 0 after the dequeue.
    EXPECT_EQ(counts, (std::vector<int64_t>{0, 1, 0}));
}

TEST_F(DbTest, NotifyMessagesChangedReRunsTheThreadWatch) {
    int runs = 0;
    Completer<void> second;
    auto sub = q::watchMessagesByConversation(db(), "c1", 500).listen([&](const std::vector<Message>&) {
        if (++runs == 2) second.complete();
    });
    // Lets the first result arrive before the notification. No row is written in this test, so the
    // second run can come only from that call.
    drain();
    db().notifyMessagesChanged();
    runTask(second.future());
    EXPECT_EQ(runs, 2);
}

TEST_F(DbTest, WipeEmptiesEveryTableAndRaisesTheCount) {
    insert(msg("a"));
    runTask(db().run(q::setPendingDeviceBanner, true));
    runTask(db().run(q::setBootstrapPredatesPending, true));
    runTask(db().run(q::upsertBlockedUser, {"u9", {}, {}, {}, fromEpochMs(5)}));
    const auto before = db().wipeCount();
    runTask(db().wipeLocalData());
    EXPECT_EQ(db().wipeCount(), before + 1);
    const int64_t rows = tx([](Conn& c) {
        int64_t n = 0;
        // Both table lists are walked, so a table added to either one is covered here without a
        // change to the test.
        for (const TableDef* t : allTables()) n += count(c, QString::fromLatin1(t->name));
        for (const auto& name : rawTableNames()) n += count(c, name);
        return n;
    });
    EXPECT_EQ(rows, 0);
    EXPECT_FALSE(runTask(db().run(q::pendingDeviceBanner)));
    EXPECT_FALSE(runTask(db().run(q::bootstrapPredatesPending)));
    // The schema version is not a row in a table and has to outlast the wipe.
    EXPECT_EQ(tx([](Conn& c) { return c.userVersion(); }), 45);
}

}  // namespace
}  // namespace kavru::storage::test
