#include "base/async/completer.h"
#include "base/async/guarded.h"
#include "base/async/lifetime.h"
#include "base/async/serial_chain.h"
#include "base/async/shared_task.h"
#include "base/async/single_flight.h"
#include "base/async/spawn.h"
#include "base/log/log.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kavru;
using AsyncTest = kavru::test::LoopTest;

TEST_F(AsyncTest, CompleterResumesEveryAwaiterWithTheOneResult) {
    Completer<std::string> done;
    auto a = done.future();
    auto b = done.future();
    EXPECT_FALSE(a.isReady());
    EXPECT_TRUE(done.complete("value"));
    EXPECT_FALSE(done.complete("second"));  // only the first completion counts
    EXPECT_TRUE(done.isCompleted());
    EXPECT_EQ(runTask(std::move(a)), "value");
    EXPECT_EQ(runTask(std::move(b)), "value");
    EXPECT_EQ(runTask(done.future()), "value");  // awaiting after completion

    Completer<void> failed;
    auto c = failed.future();
    failed.fail(std::make_exception_ptr(std::runtime_error("refused")));
    EXPECT_THROW(runTask(std::move(c)), std::runtime_error);
    EXPECT_THROW(runTask(failed.future()), std::runtime_error);
}

TEST_F(AsyncTest, AbandonedCompleterFailsItsAwaitersInsteadOfHanging) {
    auto waiting = std::make_unique<Completer<int>>();
    auto task = waiting->future();
    waiting.reset();
    EXPECT_THROW(runTask(std::move(task)), CompleterAbandoned);
}

TEST_F(AsyncTest, SingleFlightSharesOneOperationAmongConcurrentAskers) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing operation" : "succeeding operation");
        SingleFlight<int> flight;
        int started = 0;
        Completer<int> gate;
        auto op = [&]() -> QCoro::Task<int> {
            ++started;
            const int v = co_await gate.future();
            if (fails) {
                throw std::runtime_error("refresh refused");
            }
            co_return v;
        };
        std::vector<QCoro::Task<int>> askers;
        for (int i = 0; i < 5; ++i) {
            askers.push_back(flight.run(op));
        }
        EXPECT_TRUE(flight.inFlight());
        EXPECT_EQ(started, 1);
        gate.complete(7);
        EXPECT_FALSE(flight.inFlight());
        for (auto& asker : askers) {
            if (fails) {
                EXPECT_THROW(runTask(std::move(asker)), std::runtime_error);
            } else {
                EXPECT_EQ(runTask(std::move(asker)), 7);
            }
        }
        // Asking after it finished starts a new operation.
        auto again = flight.run([&]() -> QCoro::Task<int> {
            ++started;
            co_return 8;
        });
        EXPECT_EQ(runTask(std::move(again)), 8);
        EXPECT_EQ(started, 2);
    }
}

TEST_F(AsyncTest, SharedTaskGivesItsValueToEveryAwaiter) {
    Completer<std::string> source;
    SharedTask<std::string> shared(
        [](Completer<std::string> s) -> QCoro::Task<std::string> { co_return co_await s.future() + "!"; }(source));
    auto a = shared.wait();
    auto b = shared.wait();
    source.complete("hi");
    EXPECT_TRUE(shared.isDone());
    EXPECT_EQ(runTask(std::move(a)), "hi!");
    EXPECT_EQ(runTask(std::move(b)), "hi!");
}

TEST_F(AsyncTest, SerialChainRunsInArrivalOrderAndAFailureDoesNotHoldUpTheNext) {
    SerialChain chain;
    std::vector<std::string> log;
    auto step = [&](std::string name, int64_t ms, bool fail) {
        return chain.enqueue([&, name, ms, fail]() -> QCoro::Task<std::string> {
            log.push_back(name + " start@" + std::to_string(clock.nowMs() % 10000));
            co_await clock.sleep(ms);
            log.push_back(name + " end");
            if (fail) {
                throw std::runtime_error(name + " failed");
            }
            co_return name;
        });
    };
    // Later steps are shorter: run in parallel they would finish first.
    auto a = step("a", 30, false);
    auto b = step("b", 20, true);
    auto c = step("c", 10, false);
    EXPECT_EQ(chain.pending(), 3u);
    EXPECT_EQ(log, (std::vector<std::string>{"a start@0"}));
    clock.advance(60);
    EXPECT_EQ(log, (std::vector<std::string>{"a start@0", "a end", "b start@30", "b end", "c start@50", "c end"}));
    EXPECT_EQ(runTask(std::move(a)), "a");
    EXPECT_THROW(runTask(std::move(b)), std::runtime_error);
    EXPECT_EQ(runTask(std::move(c)), "c");
    EXPECT_EQ(chain.pending(), 0u);

    // A void operation that fails synchronously releases the chain too.
    auto bad = chain.enqueue<void>([]() -> QCoro::Task<> {
        throw std::logic_error("bad");
        co_return;
    });
    auto next = chain.enqueue([]() -> QCoro::Task<int> { co_return 1; });
    EXPECT_THROW(runTask(std::move(bad)), std::logic_error);
    EXPECT_EQ(runTask(std::move(next)), 1);
}

// The owner of a chain goes with it: the running operation finishes, the
// ones still waiting for their turn never start and their callers learn the
// owner is gone.
TEST_F(AsyncTest, OperationsWaitingOnADestroyedChainNeverStart) {
    auto chain = std::make_unique<SerialChain>();
    Completer<void> gate;
    bool secondStarted = false;
    auto first = chain->enqueue([&]() -> QCoro::Task<int> {
        co_await gate.future();
        co_return 1;
    });
    auto second = chain->enqueue([&]() -> QCoro::Task<int> {
        secondStarted = true;
        co_return 2;
    });
    chain.reset();
    gate.complete();
    EXPECT_EQ(runTask(std::move(first)), 1);
    EXPECT_THROW(runTask(std::move(second)), OwnerGone);
    EXPECT_FALSE(secondStarted);
}

TEST_F(AsyncTest, ALongChainOfReadyStepsKeepsAFlatStack) {
    SerialChain chain;
    Completer<void> gate;
    constexpr int kSteps = 100000;  // recursing once per step would overflow the stack
    int ran = 0;
    auto first = chain.enqueue([&]() -> QCoro::Task<int> {
        co_await gate.future();
        co_return 0;
    });
    QCoro::Task<int> last;
    for (int i = 1; i < kSteps; ++i) {
        last = chain.enqueue([&ran, i]() -> QCoro::Task<int> {
            ++ran;
            co_return i;
        });
    }
    gate.complete();
    EXPECT_EQ(ran, kSteps - 1);
    EXPECT_EQ(runTask(std::move(first)), 0);
    EXPECT_EQ(runTask(std::move(last)), kSteps - 1);
}

TEST_F(AsyncTest, SpawnLogsAnEscapedExceptionAndTheLoopKeepsRunning) {
    QStringList lines;
    auto previous = log::setSink([&](log::Level level, const QString& line) {
        if (level == log::Level::warning) {
            lines << line;
        }
    });
    spawn(
        [](Clock& clock) -> QCoro::Task<> {
            co_await clock.sleep(10);
            throw std::runtime_error("socket exploded");
        }(clock),
        "reconnect");
    spawn(
        []() -> QCoro::Task<int> {
            throw 42;
            co_return 0;
        }(),
        "odd throw");
    clock.advance(10);
    log::setSink(std::move(previous));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("[Task] odd throw failed: an unknown exception"),
                                  QStringLiteral("[Task] reconnect failed: socket exploded")}));
    // The loop still runs queued work afterwards.
    bool ran = false;
    postToThisThread([&] { ran = true; });
    drain();
    EXPECT_TRUE(ran);
}

TEST_F(AsyncTest, LifetimeGuardTurnsDeadWithItsOwner) {
    struct Owner {
        int value = 1;
        Lifetime lifetime;
    };
    auto owner = std::make_unique<Owner>();
    LifetimeGuard guard = owner->lifetime.guard();
    bool touched = false;
    auto task = [](Owner* self, LifetimeGuard guard, Clock& clock, bool& touched) -> QCoro::Task<> {
        co_await clock.sleep(5);
        if (!guard.alive()) {
            co_return;
        }
        touched = self->value == 1;
    }(owner.get(), guard, clock, touched);
    EXPECT_TRUE(guard.alive());
    owner.reset();
    EXPECT_FALSE(guard.alive());
    clock.advance(5);
    runTask(std::move(task));
    EXPECT_FALSE(touched);

    Lifetime early;
    auto g = early.guard();
    early.end();
    EXPECT_FALSE(g.alive());
    EXPECT_TRUE(early.guard().alive());
}

namespace {

// An owner whose coroutine waits on a completer and then writes a member.
struct GuardedOwner {
    QCoro::Task<int> waitAndStore(QCoro::Task<int> wait) {
        const int value = co_await guarded(lifetime.guard(), std::move(wait));
        stored = value;  // reached only while the owner lives
        co_return value;
    }
    int stored = 0;
    Lifetime lifetime;
};

}  // namespace

TEST_F(AsyncTest, GuardedWaitGivesTheValueOrEndsWhenTheOwnerIsGone) {
    {
        auto owner = std::make_unique<GuardedOwner>();
        Completer<int> done;
        auto running = owner->waitAndStore(done.future());
        done.complete(7);
        EXPECT_EQ(runTask(std::move(running)), 7);
        EXPECT_EQ(owner->stored, 7);
    }
    {
        // The owner is destroyed during the wait: the coroutine ends without
        // touching it (ASan reports the write otherwise), whatever the wait gave.
        for (const bool fails : {false, true}) {
            auto owner = std::make_unique<GuardedOwner>();
            Completer<int> done;
            auto running = owner->waitAndStore(done.future());
            owner.reset();
            if (fails) {
                done.fail(std::make_exception_ptr(std::runtime_error("refused")));
            } else {
                done.complete(7);
            }
            EXPECT_THROW(runTask(std::move(running)), OwnerGone) << fails;
        }
    }
    {
        // While the owner lives, a failure of the wait reaches the caller as it is.
        auto owner = std::make_unique<GuardedOwner>();
        Completer<int> done;
        auto running = owner->waitAndStore(done.future());
        done.fail(std::make_exception_ptr(std::runtime_error("refused")));
        EXPECT_THROW(runTask(std::move(running)), std::runtime_error);
        EXPECT_EQ(owner->stored, 0);
    }
}

TEST_F(AsyncTest, SpawnEndsATaskWhoseOwnerWentAwayWithoutALog) {
    QStringList lines;
    auto previous = log::setSink([&](log::Level, const QString& line) { lines << line; });
    auto owner = std::make_unique<GuardedOwner>();
    Completer<int> done;
    spawn(owner->waitAndStore(done.future()), "guarded");
    owner.reset();
    done.complete(1);
    drain();
    log::setSink(std::move(previous));
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
}

namespace {

// An owner whose guarded wait sits inside a catch-all, with clean-up after it:
// the shape every such wait in the program has.
struct CatchingGuardedOwner {
    QCoro::Task<> waitInsideCatch(QCoro::Task<int> wait) {
        const auto guard = lifetime.guard();
        try {
            stored = co_await guarded(guard, std::move(wait));
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {
            failed = true;
        }
        finished = true;
    }
    int stored = 0;
    bool failed = false;
    bool finished = false;
    Lifetime lifetime;
};

}  // namespace

TEST_F(AsyncTest, AGuardedWaitInsideACatchAllEndsWithItsOwner) {
    struct Case {
        const char* what;
        bool destroyed;
        bool fails;
    };
    const Case cases[] = {
        {"answered while the owner lives", false, false},
        {"failed while the owner lives", false, true},
        {"answered after the owner went", true, false},
        {"failed after the owner went", true, true},
    };
    for (const Case& c : cases) {
        auto owner = std::make_unique<CatchingGuardedOwner>();
        Completer<int> done;
        auto running = owner->waitInsideCatch(done.future());
        if (c.destroyed) owner.reset();
        if (c.fails) {
            done.fail(std::make_exception_ptr(std::runtime_error("refused")));
        } else {
            done.complete(7);
        }
        if (c.destroyed) {
            // Neither the catch nor the clean-up touches the gone owner (ASan
            // reports the write otherwise).
            EXPECT_THROW(runTask(std::move(running)), OwnerGone) << c.what;
            continue;
        }
        runTask(std::move(running));
        EXPECT_EQ(owner->failed, c.fails) << c.what;
        EXPECT_EQ(owner->stored, c.fails ? 0 : 7) << c.what;
        EXPECT_TRUE(owner->finished) << c.what;
    }
}
