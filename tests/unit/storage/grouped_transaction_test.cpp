// Grouped transactions: the transactions queued together share one commit,
// each inside a savepoint of its own. A member that fails rolls back only its
// own writes and reaches only its own caller; every caller hears after the
// group's commit; a commit that fails fails every member; a job queued
// between grouped ones keeps its place.

#include "db_fixture.h"

#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace kavru::storage::test {
namespace {

MessagesCompanion groupedRow(const QString& id) {
    auto m = MessagesCompanion::insert(id, QStringLiteral("c1"), QStringLiteral("u1"), QStringLiteral("body"), 0, 0);
    m.createdAt = fromEpochMs(1000);
    return m;
}

// What one member's caller saw when its await returned.
struct GroupedOutcome {
    bool done = false;
    std::optional<std::string> error;
    // Its own row, read from a second connection at that moment.
    bool committedWhenHeard = false;
};

class GroupedTransactionTest : public DbTest {
protected:
    // Holds the worker until `release`, so the jobs queued meanwhile wait
    // together behind it.
    void holdWorker() {
        held_ = db().run([this](Conn&) {
            while (!gate_.load()) QThread::usleep(100);
            return 0;
        });
    }
    void release() {
        gate_ = true;
        runTask(std::move(*held_));
    }

    // A grouped member inserting row `id`, then throwing `failure` if given.
    QCoro::Task<void> member(QString id, std::optional<std::string> failure, GroupedOutcome& out) {
        const auto body = [id, failure](Conn& c) {
            q::insertMessage(c, groupedRow(id), 0);
            if (failure) throw std::runtime_error(*failure);
        };
        try {
            co_await db().groupedTransaction(body);
        } catch (const std::exception& e) {
            out.error = e.what();
        }
        RawDb reader(db().databaseFile());
        out.committedWhenHeard =
            reader.conn().scalarInt(QStringLiteral("SELECT COUNT(*) FROM messages WHERE id = ?"), {id}).value_or(0) ==
            1;
        out.done = true;
    }

    bool stored(const QString& id) { return runTask(db().run(q::messageById, id)).has_value(); }

    std::atomic<bool> gate_{false};
    std::optional<QCoro::Task<int>> held_;
};

TEST_F(GroupedTransactionTest, AFailedMemberRollsBackAloneAndEveryCallerHearsAfterTheCommit) {
    struct Case {
        const char* name;
        std::vector<bool> fails;  // per member, in order
    };
    const Case cases[] = {
        {"first fails", {true, false, false}}, {"middle fails", {false, true, false}},
        {"last fails", {false, false, true}},  {"all fail", {true, true}},
        {"none fails", {false, false}},
    };
    int round = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ++round;
        gate_ = false;
        holdWorker();
        std::vector<GroupedOutcome> outcomes(k.fails.size());
        std::vector<QCoro::Task<void>> running;
        std::vector<QString> ids;
        for (std::size_t i = 0; i < k.fails.size(); ++i) {
            ids.push_back(QStringLiteral("r%1-%2").arg(round).arg(i));
            running.push_back(
                member(ids.back(),
                       k.fails[i] ? std::optional<std::string>("member " + std::to_string(i) + " fails") : std::nullopt,
                       outcomes[i]));
        }
        release();
        for (auto& task : running) runTask(std::move(task));
        for (std::size_t i = 0; i < k.fails.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(outcomes[i].done);
            if (k.fails[i]) {
                EXPECT_EQ(outcomes[i].error, "member " + std::to_string(i) + " fails")
                    << "its own error, nobody else's";
                EXPECT_FALSE(stored(ids[i]));
            } else {
                EXPECT_EQ(outcomes[i].error, std::nullopt);
                EXPECT_TRUE(outcomes[i].committedWhenHeard) << "told before its row was committed";
                EXPECT_TRUE(stored(ids[i]));
            }
        }
    }
}

// Every member succeeds alone, but the commit refuses the group (a deferred
// foreign key one member broke): nothing is stored and nobody hears success.
TEST_F(GroupedTransactionTest, ACommitThatFailsFailsEveryMember) {
    runTask(db().run([](Conn& c) {
        c.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        c.exec(QStringLiteral("CREATE TABLE grouped_parent (id TEXT PRIMARY KEY)"));
        c.exec(QStringLiteral(
            "CREATE TABLE grouped_child (parent TEXT REFERENCES grouped_parent (id) DEFERRABLE INITIALLY "
            "DEFERRED)"));
    }));
    holdWorker();
    GroupedOutcome first, orphan, last;
    auto a = member(QStringLiteral("a"), std::nullopt, first);
    const auto orphanBody = [](Conn& c) {
        c.execute(QStringLiteral("INSERT INTO grouped_child (parent) VALUES ('missing')"));
    };
    bool orphanFailed = false;
    auto b = [](AppDatabase& d, auto body, bool& failed) -> QCoro::Task<void> {
        try {
            co_await d.groupedTransaction(body);
        } catch (const SqliteError& e) {
            failed = e.isConstraint();
        }
    }(db(), orphanBody, orphanFailed);
    auto c = member(QStringLiteral("c"), std::nullopt, last);
    release();
    runTask(std::move(a));
    runTask(std::move(b));
    runTask(std::move(c));
    EXPECT_TRUE(orphanFailed);
    EXPECT_TRUE(first.error.has_value());
    EXPECT_TRUE(last.error.has_value());
    EXPECT_FALSE(stored(QStringLiteral("a")));
    EXPECT_FALSE(stored(QStringLiteral("c")));
}

// Another connection holds the write lock: the whole group runs again until
// it lets go, then every member commits.
TEST_F(GroupedTransactionTest, ABusyDatabaseRerunsTheWholeGroup) {
    busyTimeoutMs = 0;  // busy is reported at once
    RawDb holder(db().databaseFile());
    holder.exec(QStringLiteral("BEGIN IMMEDIATE"));
    holder.exec(QStringLiteral("INSERT INTO app_flags (key, value) VALUES ('held', '1')"));
    holdWorker();
    int runs = 0;
    const auto releasing = [&runs, &holder](Conn& c) {
        if (++runs == 2) holder.exec(QStringLiteral("COMMIT"));
        q::insertMessage(c, groupedRow(QStringLiteral("first")), 0);
    };
    auto first = db().groupedTransaction(releasing);
    GroupedOutcome second;
    auto other = member(QStringLiteral("second"), std::nullopt, second);
    release();
    runTask(std::move(first));
    runTask(std::move(other));
    EXPECT_EQ(second.error, std::nullopt);
    EXPECT_TRUE(stored(QStringLiteral("first")));
    EXPECT_TRUE(stored(QStringLiteral("second")));
}

// A plain job queued between two grouped ones runs after the first and
// before the second, as submitted.
TEST_F(GroupedTransactionTest, AJobQueuedBetweenGroupedOnesKeepsItsPlace) {
    holdWorker();
    GroupedOutcome before, after;
    auto a = member(QStringLiteral("before"), std::nullopt, before);
    std::optional<std::pair<bool, bool>> seen;
    auto between = db().run([&seen](Conn& c) {
        seen = std::make_pair(q::messageById(c, QStringLiteral("before")).has_value(),
                              q::messageById(c, QStringLiteral("after")).has_value());
    });
    auto b = member(QStringLiteral("after"), std::nullopt, after);
    release();
    runTask(std::move(a));
    runTask(std::move(between));
    runTask(std::move(b));
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->first) << "the grouped transaction queued before it had not run";
    EXPECT_FALSE(seen->second) << "the grouped transaction queued after it ran first";
}

}  // namespace
}  // namespace kavru::storage::test
