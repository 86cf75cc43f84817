/*
 * Checks that a stream queues its events and hands them to listeners only when an event loop runs,
 * in publishing order and on the listener's thread. Most tests publish first, then drain the loop
 * and compare what arrived. A subscription controls its listener's lifetime: cancelling or
 * destroying it also stops events already queued. The last tests cover an observable value, which
 * publishes its changes through such a stream and lets a coroutine wait for a matching value.
 */
#include "base/log/log.h"
#include "base/stream/observable.h"
#include "base/stream/stream.h"
#include "tests/support/loop_test.h"

#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kavru;
using StreamTest = kavru::test::LoopTest;

TEST_F(StreamTest, DeliversInOrderOnlyAfterThePublisherReturned) {
    Stream<int> stream;
    std::vector<int> first, second;
    auto a = stream.listen([&](int v) { first.push_back(v); });
    auto b = stream.listen([&](int v) { second.push_back(v); });
    EXPECT_EQ(stream.listenerCount(), 2u);
    for (int i = 0; i < 1000; ++i) {
        stream.add(i);
    }
    EXPECT_TRUE(first.empty());  // nothing synchronous
    drain();
    ASSERT_EQ(first.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(first[i], i);
    }
    EXPECT_EQ(second, first);
}

TEST_F(StreamTest, CarriesEventsWithoutDefaultConstructorOrCopy) {
    struct Point {
        explicit Point(int v) : x(v) {}
        int x;
    };
    // Point cannot be default-constructed and unique_ptr cannot be copied, so the stream has to
    // move events into its queue and show them to listeners by reference.
    Stream<Point> points;
    Stream<std::unique_ptr<int>> owned;
    int sum = 0;
    auto a = points.listen([&](const Point& p) { sum += p.x; });
    auto b = owned.listen([&](const std::unique_ptr<int>& p) { sum += *p; });
    points.add(Point(2));
    owned.add(std::make_unique<int>(40));
    drain();
    EXPECT_EQ(sum, 42);
}

TEST_F(StreamTest, EventsAddedDuringDeliveryComeAfterTheCurrentOnes) {
    Stream<std::string> stream;
    std::vector<std::string> seen;
    // "c" is published while "a" is being handled, yet it must queue behind "b", which was already
    // waiting.
    auto s = stream.listen([&](const std::string& v) {
        seen.push_back(v);
        if (v == "a") {
            stream.add("c");  // re-entrant publish from a listener
        }
    });
    stream.add("a");
    stream.add("b");
    drain();
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(StreamTest, NothingArrivesAfterCancellationEvenIfAlreadyQueued) {
    const struct {
        const char* label;
        int cancelAfter;  // events the listener sees before it cancels itself; -1: cancelled before the loop runs
        bool destroy;
    } cases[] = {{"cancel before delivery", -1, false},
                 {"destroy before delivery", -1, true},
                 {"cancel itself mid-batch", 2, false},
                 {"destroy itself mid-batch", 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Stream<int> stream;
        std::vector<int> seen;
        // The optional lets one loop cover both ways of ending a subscription: reset destroys it,
        // cancel leaves the object in place.
        std::optional<Subscription> sub;
        sub = stream.listen([&](int v) {
            seen.push_back(v);
            if (static_cast<int>(seen.size()) == c.cancelAfter) {
                // The subscription ends while its own callback is still running, so delivery must
                // cope with that and drop the other three of the five queued events.
                c.destroy ? sub.reset() : sub->cancel();
            }
        });
        for (int i = 0; i < 5; ++i) {
            stream.add(i);
        }
        if (c.cancelAfter < 0) {
            c.destroy ? sub.reset() : sub->cancel();
        }
        drain();
        // A negative cancelAfter means that nothing was seen, so max turns -1 into 0; the
        // self-cancelling cases expect 2.
        EXPECT_EQ(seen.size(), static_cast<size_t>(std::max(c.cancelAfter, 0)));
        EXPECT_EQ(stream.listenerCount(), 0u);
        // A new event after cancellation must not revive the listener.
        stream.add(9);
        drain();
        EXPECT_EQ(seen.size(), static_cast<size_t>(std::max(c.cancelAfter, 0)));
    }
}

TEST_F(StreamTest, CancellingOneListenerLeavesTheOthersAndCloseStopsPublishing) {
    Stream<int> stream;
    std::vector<int> kept;
    SubscriptionBag bag;
    // Declared before the first listener, which captures it by reference, and filled in once the
    // second listener exists.
    Subscription other;
    bag += stream.listen([&](int v) {
        kept.push_back(v);
        other.cancel();  // cancels a sibling whose event is already queued
    });
    int otherSeen = 0;
    other = stream.listen([&](int) { ++otherSeen; });
    stream.add(1);
    // Closing keeps the event already queued but ignores later ones, so 1 arrives and 2 does not.
    stream.close();
    stream.add(2);
    drain();
    EXPECT_EQ(kept, (std::vector<int>{1}));
    EXPECT_EQ(otherSeen, 0);
    EXPECT_TRUE(stream.isClosed());
    bag.cancelAll();
    EXPECT_EQ(stream.listenerCount(), 0u);
}

TEST_F(StreamTest, AThrowingListenerIsLoggedAndKeepsReceiving) {
    QStringList lines;
    auto previous = log::setSink([&](log::Level, const QString& line) { lines << line; });
    Stream<int> stream;
    std::vector<int> seen;
    auto sub = stream.listen([&](int v) {
        seen.push_back(v);
        if (v == 1) {
            throw std::runtime_error("bad frame");
        }
    });
    stream.add(1);
    stream.add(2);
    drain();
    // The sink goes back before the assertions because it refers to a local list. The exception
    // for 1 is logged and contained, so 2 still reaches the same listener.
    log::setSink(std::move(previous));
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(lines, QStringList{QStringLiteral("[Task] stream listener failed: bad frame")});
}

TEST_F(StreamTest, DeliversOnTheListenersThread) {
    Stream<int> stream;
    QThread worker;
    worker.start();
    // Atomic because the worker thread writes these while the test thread owns and later reads
    // them.
    std::atomic<int> sum{0};
    std::atomic<bool> onWorker{true};
    Subscription sub;
    QObject anchor;
    // Gives invokeMethod a target living on the worker, so the functions passed to it run there.
    anchor.moveToThread(&worker);
    // Blocking makes sure the listener is registered, from the worker thread, before the first
    // event is published.
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            sub = stream.listen([&](int v) {
                onWorker = onWorker && QThread::currentThread() == &worker;
                sum += v;
            });
        },
        Qt::BlockingQueuedConnection);
    for (int i = 1; i <= 100; ++i) {
        stream.add(i);
    }
    // Cancelling on the worker comes after all hundred events were published, and the blocking
    // call returns once the worker has got through them: 1 + 2 + ... + 100 = 5050.
    QMetaObject::invokeMethod(
        &anchor, [&] { sub.cancel(); }, Qt::BlockingQueuedConnection);
    worker.quit();
    // The thread has to finish before its QThread object is destroyed, and before the results are
    // read.
    worker.wait();
    EXPECT_EQ(sum.load(), 5050);
    EXPECT_TRUE(onWorker.load());
}

TEST_F(StreamTest, ObservableEmitsOnlyOnChange) {
    Observable<QString> status(QStringLiteral("idle"));
    std::vector<QString> seen;
    auto sub = status.changes().listen([&](const QString& v) { seen.push_back(v); });
    // Six calls give three events: setting the current value again is silent, so the first "idle"
    // and both immediate repeats are dropped.
    for (const char* next : {"idle", "busy", "busy", "idle", "idle", "done"}) {
        status.set(QString::fromLatin1(next));
    }
    drain();
    EXPECT_EQ(seen, (std::vector<QString>{"busy", "idle", "done"}));
    EXPECT_EQ(status.value(), QStringLiteral("done"));
}

TEST_F(StreamTest, FirstWhereWaitsForAMatchingValue) {
    Observable<int> count(1);
    // The current value already matches, so the task finishes without a change.
    EXPECT_EQ(runTask(count.firstWhere([](int v) { return v == 1; })), 1);
    auto waiting = count.firstWhere([](int v) { return v >= 3; });
    // 2 is a change but fails the condition, so the task keeps waiting until 4 arrives.
    count.set(2);
    drain();
    EXPECT_FALSE(waiting.isReady());
    count.set(4);
    EXPECT_EQ(runTask(std::move(waiting)), 4);
    // The wait removes its own listener once it has matched.
    EXPECT_EQ(count.changes().listenerCount(), 0u);
}
