/*
 * Runs a producing and a consuming EventChannel over the two ends of one in-process link and
 * checks what the consumer's callbacks receive. The fixture's stream handler stores the listen
 * arguments and the EventSink it is given; a test then pushes values through that sink and a Heard
 * records what comes out. Messages travel through the event loop, so a test first waits until the
 * sink is set, then sends, then waits for the expected count before it compares. Where a test
 * claims that something does not arrive, it drains the remaining events first.
 */
#include "base/channels/event_channel.h"
#include "base/channels/linked_messengers.h"

#include "channel_test_util.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace kavru {
namespace {

using test::drainEvents;
using test::spinUntil;

// What a listener saw.
struct Heard {
    QVariantList events;
    QList<ChannelError> errors;
    int done = 0;
    // Starts true and never returns to true after a wrong-thread event, so it proves something
    // only once events have been counted.
    bool allOnMain = true;

    // The returned callbacks hold a pointer to this object, so a Heard must stay in place for as
    // long as its subscription can call them. The tests declare it before the subscription, which
    // is therefore destroyed first.
    EventChannel::EventFn onEvent() {
        return [this](const QVariant& v) {
            allOnMain = allOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
            events << v;
        };
    }
    EventChannel::ErrorFn onError() {
        return [this](const ChannelError& e) { errors << e; };
    }
    EventChannel::DoneFn onDone() {
        return [this] { ++done; };
    }
};

class EventChannelTest : public ::testing::Test {
protected:
    // Declared before the channels because members are destroyed in reverse order: both channels
    // go while the ends they were built on still exist.
    LinkedMessengers link;
    EventChannel producer{"kavru/sources", link.host()};
    EventChannel consumer{"kavru/sources", link.app()};
    // Empty until onListen runs and again after onCancel. Tests poll has_value() to learn that the
    // listen has reached the producer, and must do so before dereferencing it.
    std::optional<EventSink> sink;
    QVariantList listens;
    QVariantList cancels;

    void produce() {
        producer.setStreamHandler({
            .onListen =
                [this](const QVariant& args, EventSink s) {
                    listens << args;
                    sink = s;
                },
            .onCancel =
                [this](const QVariant& args) {
                    cancels << args;
                    sink.reset();
                },
        });
    }
};

TEST_F(EventChannelTest, EventsErrorsAndTheEndArriveInOrder) {
    produce();
    Heard heard;
    EventSubscription sub =
        consumer.listen(QVariantMap{{"kind", "screen"}}, heard.onEvent(), heard.onError(), heard.onDone());
    // The listen is still on its way when listen() returns; using sink before this wait would
    // dereference an empty optional.
    ASSERT_TRUE(spinUntil([&] { return sink.has_value(); }));
    EXPECT_EQ(listens, (QVariantList{QVariantMap{{"kind", "screen"}}}));

    sink->success(1);
    sink->success(QVariantMap{{"id", "2"}});
    sink->error(ChannelError("CAPTURE_FAILED", "lost", 3));
    // A null value is an ordinary event and must not be mistaken for the end of the stream: it is
    // expected as the third entry in heard.events.
    sink->success(QVariant());
    sink->endOfStream();
    sink->success(99);  // after the end: never delivered
    ASSERT_TRUE(spinUntil([&] { return heard.done == 1; }));
    // Gives the late 99 a chance to arrive, so that its absence below is a result and not just a
    // matter of timing.
    drainEvents();

    EXPECT_EQ(heard.events, (QVariantList{1, QVariantMap{{"id", "2"}}, QVariant()}));
    ASSERT_EQ(heard.errors.size(), 1);
    EXPECT_EQ(heard.errors[0].code, "CAPTURE_FAILED");
    EXPECT_EQ(heard.errors[0].message, "lost");
    EXPECT_EQ(heard.errors[0].details, QVariant(3));
    EXPECT_EQ(heard.done, 1);
    EXPECT_FALSE(sub.active());
    // The stream ended on the producer's side: no cancel is sent back.
    EXPECT_TRUE(cancels.isEmpty());
}

TEST_F(EventChannelTest, CancellingStopsDeliveryAndTellsTheProducer) {
    produce();
    Heard heard;
    {
        EventSubscription sub = consumer.listen(7, heard.onEvent(), heard.onError(), heard.onDone());
        ASSERT_TRUE(spinUntil([&] { return sink.has_value(); }));
        sink->success(QStringLiteral("first"));
        ASSERT_TRUE(spinUntil([&] { return heard.events.size() == 1; }));
        // Copied because onCancel empties the fixture's optional, while the test still needs a
        // sink to send through after the cancel.
        EventSink stale = *sink;
        sub.cancel();
        EXPECT_FALSE(sub.active());
        stale.success(QStringLiteral("after cancel"));
    }
    // The subscription has been both cancelled and destroyed by now. The producer must still hear
    // one cancel, carrying the listen's own argument 7, and the listener's done callback must not
    // run.
    ASSERT_TRUE(spinUntil([&] { return cancels.size() == 1; }));
    drainEvents();
    EXPECT_EQ(cancels, (QVariantList{7}));
    EXPECT_EQ(heard.events, (QVariantList{QStringLiteral("first")}));
    EXPECT_EQ(heard.done, 0);
}

TEST_F(EventChannelTest, ListeningAgainReplacesTheFirstListener) {
    produce();
    Heard first, second;
    EventSubscription a = consumer.listen(1, first.onEvent());
    EventSubscription b = consumer.listen(2, second.onEvent());
    ASSERT_TRUE(spinUntil([&] { return listens.size() == 2; }));
    // No wait separates this from the second listen, so the cancel for 1 must have been handled by
    // then. The order matters to the fixture too: if onCancel ran after the second onListen, it
    // would reset the new sink and the send below would have nothing to use.
    EXPECT_EQ(cancels, (QVariantList{1}));
    sink->success(QStringLiteral("x"));
    ASSERT_TRUE(spinUntil([&] { return second.events.size() == 1; }));
    a.cancel();  // the replaced listener going away does not silence the new one
    sink->success(QStringLiteral("y"));
    ASSERT_TRUE(spinUntil([&] { return second.events.size() == 2; }));
    EXPECT_TRUE(first.events.isEmpty());
    EXPECT_TRUE(b.active());
}

TEST_F(EventChannelTest, RefusedListensAreReportedAsErrors) {
    struct Case {
        const char* name;
        bool withProducer;
        QString expectedCode;
    };
    const Case cases[] = {
        {"no producer", false, channel_code::NoStreamHandler},
        {"producer refuses", true, "DENIED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.withProducer) {
            producer.setStreamHandler(
                {.onListen = [](const QVariant&, EventSink) { throw ChannelError("DENIED", "no"); }});
        } else {
            // An empty handler leaves the channel without a producer, so the listen itself has to
            // be answered with an error.
            producer.setStreamHandler({});
        }
        Heard heard;
        EventSubscription sub = consumer.listen({}, heard.onEvent(), heard.onError());
        ASSERT_TRUE(spinUntil([&] { return heard.errors.size() == 1; }));
        EXPECT_EQ(heard.errors[0].code, c.expectedCode);
        EXPECT_FALSE(sub.active());
    }
}

TEST_F(EventChannelTest, EventsFromAWorkerThreadArriveOnTheMainThreadInOrder) {
    produce();
    Heard heard;
    EventSubscription sub = consumer.listen({}, heard.onEvent());
    ASSERT_TRUE(spinUntil([&] { return sink.has_value(); }));
    // The worker gets its own copy and does not touch the fixture's optional, which belongs to the
    // main thread.
    const EventSink workerSink = *sink;
    std::thread worker([workerSink] {
        for (int i = 0; i < 100; ++i) workerSink.success(i);
    });
    // The main thread is blocked here and runs no events, so the 100 values pile up and must come
    // out in sending order during the wait that follows.
    worker.join();
    ASSERT_TRUE(spinUntil([&] { return heard.events.size() == 100; }));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(heard.events[i], QVariant(i));
    EXPECT_TRUE(heard.allOnMain);
}

TEST_F(EventChannelTest, MalformedEventsAreReportedNotDelivered) {
    produce();
    Heard heard;
    EventSubscription sub = consumer.listen({}, heard.onEvent(), heard.onError());
    ASSERT_TRUE(spinUntil([&] { return sink.has_value(); }));
    const QByteArray garbage = QByteArray::fromHex("00ff");
    // Bypasses the sink, which would encode a proper event: 00 opens a success and ff is not a
    // known value type. No reply callback is passed.
    link.host()->send(link.host()->context, "kavru/sources", reinterpret_cast<const uint8_t*>(garbage.constData()),
                      size_t(garbage.size()), nullptr, nullptr);
    // Acts as a marker: messages arrive in order, so once this valid event is heard the garbage
    // before it has been dealt with and the error can be counted without another wait.
    sink->success(1);
    ASSERT_TRUE(spinUntil([&] { return heard.events.size() == 1; }));
    ASSERT_EQ(heard.errors.size(), 1);
    EXPECT_EQ(heard.errors[0].code, channel_code::MalformedAnswer);
    EXPECT_TRUE(sub.active());
}

}  // namespace
}  // namespace kavru
