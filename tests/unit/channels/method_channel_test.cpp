/*
 * Exercises method calls between the two ends of an in-process link: a call is encoded, queued,
 * handled on the other end, and its answer decoded into a value or an exception for the caller.
 * Most tests install a handler on one MethodChannel and go through call(), which waits for the
 * answer. Some drop to the raw messenger functions to inject bytes a channel would not produce or
 * to send from another thread. Handlers are found by channel name and by end, so a test that
 * replaces or removes one changes what later calls on that name receive.
 */
#include "base/channels/linked_messengers.h"
#include "base/channels/method_channel.h"

#include "channel_test_util.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QDate>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace kavru {
namespace {

using test::drainEvents;
using test::spinUntil;

// Waits for the answer, so a test reads like a synchronous call. A ChannelError or
// ChannelNotImplemented from the task comes out of here, which the EXPECT_THROW checks and catch
// blocks rely on.
QVariant call(MethodChannel& channel, const QString& method, const QVariant& args = {}) {
    return test::await(channel.invokeMethod(method, args));
}

// A handler that answers by method name, the way host handlers do.
QVariant mediaHandler(const MethodCall& c) {
    if (c.method == "echo") return c.arguments;
    if (c.method == "fail") throw ChannelError("BAD_ARGS", "path is required", QVariantMap{{"n", 7}});
    if (c.method == "failWithoutMessage") throw ChannelError("E");
    // The text of a standard exception is carried to the caller, whereas the int thrown below has
    // no text and is reported as "unknown failure".
    if (c.method == "crash") throw std::runtime_error("disk on fire");
    if (c.method == "throwInt") throw 42;
    // The handler succeeds here; the failure comes later, when the returned date cannot be
    // encoded. The caller must still get an answer, with the same code as for a handler that
    // throws.
    if (c.method == "unencodable") return QVariant(QDate(2026, 1, 1));
    if (c.method == "refuse") throw ChannelNotImplemented();
    throw ChannelNotImplemented();
}

class MethodChannelTest : public ::testing::Test {
protected:
    // Comes first so that it is destroyed last, after the channels that were built on its ends.
    LinkedMessengers link;
    MethodChannel host{"mavrel/media", link.host()};
    MethodChannel app{"mavrel/media", link.app()};
};

TEST_F(MethodChannelTest, HandlerOutcomesReachTheCaller) {
    host.setMethodCallHandler(mediaHandler);

    struct Case {
        const char* method;
        // Selects which catch block is the right one. The code, message and details columns matter
        // for Error rows and stay empty for NotImplemented.
        enum { Value, Error, NotImplemented } outcome;
        QString code;
        QString message;
        QVariant details;
    };
    const Case cases[] = {
        {"fail", Case::Error, "BAD_ARGS", "path is required", QVariantMap{{"n", 7}}},
        {"failWithoutMessage", Case::Error, "E", QString(), QVariant()},
        {"crash", Case::Error, channel_code::HandlerFailed, "disk on fire", QVariant()},
        {"throwInt", Case::Error, channel_code::HandlerFailed, "unknown failure", QVariant()},
        {"unencodable", Case::Error, channel_code::HandlerFailed, QString(), QVariant()},
        {"refuse", Case::NotImplemented, {}, {}, {}},
        {"noSuchMethod", Case::NotImplemented, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        try {
            call(app, c.method, QVariantMap{{"path", "/x"}});
            // Reached when the call returns normally, which is wrong for each row of this table.
            ADD_FAILURE() << "no exception";
        } catch (const ChannelError& e) {
            ASSERT_EQ(c.outcome, Case::Error) << e.what();
            EXPECT_EQ(e.code, c.code);
            // Skips the message for the one row that has a null message together with
            // HandlerFailed, "unencodable", whose wording is not pinned. "failWithoutMessage" also
            // has a null message, but its code is "E", so it is still compared.
            if (!c.message.isNull() || c.code != channel_code::HandlerFailed) {
                EXPECT_EQ(e.message, c.message);
                // QString treats null and empty as equal, so the line above cannot tell a missing
                // message from an empty one.
                EXPECT_EQ(e.message.isNull(), c.message.isNull());
            }
            EXPECT_EQ(e.details, c.details);
        } catch (const ChannelNotImplemented& e) {
            ASSERT_EQ(c.outcome, Case::NotImplemented);
            // The exception names the channel and method that were called, so a caller can report
            // which one was missing.
            EXPECT_EQ(e.channel, "mavrel/media");
            EXPECT_EQ(e.method, c.method);
        }
    }
}

TEST_F(MethodChannelTest, ValuesRoundTripThroughACall) {
    host.setMethodCallHandler(mediaHandler);
    // Covers UTF-8 text, a number beyond 32 bits, and a list holding bytes, a double and a null.
    // The byte array is given its length because it starts with a NUL, where a plain C string
    // would end.
    const QVariantMap args{{"path", QStringLiteral("/home/ü")},
                           {"big", qint64(1) << 62},
                           {"list", QVariantList{QByteArray("\0\1", 2), 1.25, QVariant()}}};
    EXPECT_EQ(call(app, "echo", args), QVariant(args));
    // Omitted arguments reach the handler as a null QVariant and are echoed back as one.
    EXPECT_EQ(call(app, "echo"), QVariant());
}

TEST_F(MethodChannelTest, NoHandlerOnTheOtherSideIsNotImplemented) {
    // A handler on the caller's own end does not answer its own calls.
    app.setMethodCallHandler([](const MethodCall&) -> QVariant { return 1; });
    EXPECT_THROW(call(app, "freeDiskBytes"), ChannelNotImplemented);

    // This name has no handler on either end, unlike the channel above, where the caller's own end
    // has one.
    MethodChannel voip("kavru/voip_push", link.app());
    EXPECT_THROW(call(voip, "register"), ChannelNotImplemented);
}

TEST_F(MethodChannelTest, RemovedOrDestroyedHandlersStopAnswering) {
    host.setMethodCallHandler(mediaHandler);
    EXPECT_EQ(call(app, "echo", 1), QVariant(1));
    // Passing nullptr unregisters the handler while the channel object lives on; the block below
    // reaches the same result by destroying the channel.
    host.setMethodCallHandler(nullptr);
    EXPECT_THROW(call(app, "echo", 1), ChannelNotImplemented);

    {
        MethodChannel temporary("mavrel/sharing_frame", link.host());
        temporary.setMethodCallHandler(mediaHandler);
        MethodChannel frame("mavrel/sharing_frame", link.app());
        EXPECT_EQ(call(frame, "echo", 2), QVariant(2));
    }
    // Built anew because the previous one ended with the block. The host-side channel ended there
    // too and must have taken its handler with it, so the same call now finds nobody.
    MethodChannel frame("mavrel/sharing_frame", link.app());
    EXPECT_THROW(call(frame, "echo", 2), ChannelNotImplemented);
}

TEST_F(MethodChannelTest, AReplacedHandlerGoingAwayLeavesItsSuccessor) {
    auto first = std::make_unique<MethodChannel>("mavrel/media", link.host());
    first->setMethodCallHandler([](const MethodCall&) -> QVariant { return "first"; });
    MethodChannel second("mavrel/media", link.host());
    second.setMethodCallHandler([](const MethodCall&) -> QVariant { return "second"; });
    // By now the name belongs to second. Destroying first must not clear the registration by name
    // alone, or the call below would end as not implemented.
    first.reset();
    EXPECT_EQ(call(app, "any"), QVariant("second"));
}

TEST_F(MethodChannelTest, CallsInBothDirections) {
    MethodChannel hostPtt("mavrel/push_to_talk", link.host());
    MethodChannel appPtt("mavrel/push_to_talk", link.app());
    // Filled by the application's handler, with each entry joined as "method:argument", so a
    // single comparison checks both content and order.
    QStringList heardByApp;
    appPtt.setMethodCallHandler([&](const MethodCall& c) -> QVariant {
        heardByApp << c.method + ":" + c.arguments.toString();
        return {};
    });
    hostPtt.setMethodCallHandler([](const MethodCall& c) -> QVariant {
        if (c.method == "watch") return true;
        throw ChannelNotImplemented();
    });
    EXPECT_EQ(call(appPtt, "watch"), QVariant(true));
    // The host's notifications go out without waiting and arrive in order.
    hostPtt.invokeMethodWithoutReply("pressed", QStringLiteral("ptt"));
    hostPtt.invokeMethodWithoutReply("released", QStringLiteral("ptt"));
    // The event loop has not run since the two sends, so nothing may have been heard yet. A sender
    // can thus rely on the receiving handler not running in the middle of its own code.
    EXPECT_TRUE(heardByApp.isEmpty()) << "delivered inside the send";
    ASSERT_TRUE(spinUntil([&] { return heardByApp.size() == 2; }));
    EXPECT_EQ(heardByApp, (QStringList{"pressed:ptt", "released:ptt"}));
}

TEST_F(MethodChannelTest, MalformedCallsAreAnsweredWithoutCallingTheHandler) {
    int calls = 0;
    host.setMethodCallHandler([&](const MethodCall&) -> QVariant {
        ++calls;
        return {};
    });
    // Four ways to break a call: an unknown type byte, a string of size 1 with no byte behind it,
    // an int32 where the method name belongs, and a method name that is not valid UTF-8. The last
    // one is given its length because it ends in a NUL.
    const QByteArray garbage[] = {QByteArray::fromHex("ff"), QByteArray::fromHex("0601"),
                                  QByteArray::fromHex("0300000000 00"), QByteArray("\x06\x01\xff\x00", 4)};
    for (const QByteArray& bytes : garbage) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        // Sends the bytes as they are, since invokeMethod would encode a well-formed call. The
        // undecoded answer comes back, so the error kind can be checked directly.
        const QByteArray answer = test::await(MethodChannel::sendBytes(link.app(), "mavrel/media", bytes));
        const MethodAnswer decoded = MethodCodec::decodeAnswer(answer);
        ASSERT_EQ(decoded.kind, MethodAnswer::Kind::Error);
        EXPECT_EQ(decoded.error->code, channel_code::MalformedCall);
        EXPECT_FALSE(decoded.error->message.isEmpty());
    }
    // Decoding fails before the handler is reached, yet each call above still got its error
    // answer, so a caller is not left waiting.
    EXPECT_EQ(calls, 0);
}

// A raw handler that answers with fixed bytes: data is the end and the bytes.
using RawAnswer = std::pair<const KavruMessenger*, QByteArray>;
void answerWith(void* data, const uint8_t*, size_t, KavruResponse* response) {
    // Answers before returning. The pointer refers to the caller's RawAnswer, which has to outlive
    // the registration.
    auto* raw = static_cast<RawAnswer*>(data);
    raw->first->respond(raw->first->context, response, reinterpret_cast<const uint8_t*>(raw->second.constData()),
                        size_t(raw->second.size()));
}

TEST_F(MethodChannelTest, MalformedAnswersBecomeAClearError) {
    // An unknown answer kind, a success followed by an unknown value type, and an error whose code
    // begins with the int32 type byte instead of a string.
    const QByteArray answers[] = {QByteArray::fromHex("07"), QByteArray::fromHex("00ff"), QByteArray::fromHex("0103")};
    for (const QByteArray& bytes : answers) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        RawAnswer raw{link.host(), bytes};
        // Registered on the messenger itself, because a MethodChannel handler would have its
        // result encoded properly and could not produce these bytes.
        link.host()->set_handler(link.host()->context, "mavrel/media", answerWith, &raw);
        try {
            call(app, "echo");
            ADD_FAILURE() << "no exception";
        } catch (const ChannelError& e) {
            EXPECT_EQ(e.code, channel_code::MalformedAnswer);
        }
        // Unregisters before raw goes out of scope at the end of this pass; otherwise the
        // messenger would keep a pointer to a dead object.
        link.host()->set_handler(link.host()->context, "mavrel/media", nullptr, nullptr);
    }
}

TEST_F(MethodChannelTest, AsyncHandlersAnswerWhenTheyFinish) {
    // The host asks the application something before it answers.
    MethodChannel appSide("kavru/self_update", link.app());
    MethodChannel hostSide("kavru/self_update", link.host());
    appSide.setMethodCallHandler(
        [](const MethodCall& c) -> QVariant { return c.method == "version" ? "1.0.9" : QVariant(); });
    const QString prefix = QStringLiteral("v");  // captured: must outlive the suspension
    // The call is taken by value so that the coroutine keeps its own copy: after a co_await, a
    // reference could point to a call that no longer exists. Captures live in the lambda object,
    // not in the coroutine, so the stored handler must stay alive while a call is suspended.
    hostSide.setAsyncMethodCallHandler([&hostSide, prefix](MethodCall c) -> QCoro::Task<QVariant> {
        if (c.method == "state") {
            // A nested call in the opposite direction: the application has to serve "version"
            // while its own "state" call is still waiting. The reply "1.0.9" then becomes
            // "v1.0.9".
            const QVariant version = co_await hostSide.invokeMethod("version");
            co_return QVariantMap{{"available", true}, {"version", prefix + version.toString()}};
        }
        if (c.method == "install") {
            // The wait makes the throw below happen after the coroutine has been resumed, so the
            // error must be caught on that path as well. The ChannelNotImplemented further down is
            // thrown without any suspension.
            co_await hostSide.invokeMethod("version");
            throw ChannelError("INSTALL_FAILED", "no update");
        }
        throw ChannelNotImplemented();
    });
    EXPECT_EQ(call(appSide, "state"), QVariant(QVariantMap{{"available", true}, {"version", "v1.0.9"}}));
    try {
        call(appSide, "install");
        ADD_FAILURE() << "no exception";
    } catch (const ChannelError& e) {
        EXPECT_EQ(e.code, "INSTALL_FAILED");
    }
    EXPECT_THROW(call(appSide, "later"), ChannelNotImplemented);
}

TEST_F(MethodChannelTest, AnswersArriveAfterTheCallingChannelIsGone) {
    host.setMethodCallHandler(mediaHandler);
    auto caller = std::make_unique<MethodChannel>("mavrel/media", link.app());
    QCoro::Task<QVariant> task = caller->invokeMethod("echo", 5);
    // The channel goes before the answer has been awaited. The pending task must therefore not
    // depend on the channel object and still yields 5.
    caller.reset();
    EXPECT_EQ(test::await(std::move(task)), QVariant(5));
}

TEST_F(MethodChannelTest, HandlersAndAnswersRunOnTheMainThread) {
    QThread* mainThread = QCoreApplication::instance()->thread();
    std::atomic<bool> handlerOnMain{false};
    host.setMethodCallHandler([&](const MethodCall& c) -> QVariant {
        handlerOnMain = QThread::currentThread() == mainThread;
        return c.arguments;
    });

    // Filled by a callback that could run on another thread if the rule under test were broken,
    // hence the atomics. The bytes are plain, but they are written before count is raised and read
    // after count is seen to be 1, which orders the two accesses.
    struct Reply {
        std::atomic<int> count{0};
        std::atomic<bool> onMain{false};
        QByteArray bytes;
    } reply;
    const QByteArray callBytes = MethodCodec::encodeCall({"echo", QStringLiteral("from a worker")});
    const KavruMessenger* end = link.app();
    std::thread worker([&] {
        end->send(
            end->context, "mavrel/media", reinterpret_cast<const uint8_t*>(callBytes.constData()),
            size_t(callBytes.size()),
            [](void* data, const uint8_t* bytes, size_t size) {
                // The callback is a plain function pointer and cannot capture, so its state comes
                // in through the data argument, here the address of reply.
                auto* r = static_cast<Reply*>(data);
                r->onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
                r->bytes = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size));
                ++r->count;
            },
            &reply);
    });
    // The references captured by the worker stay valid because the test does not go on until the
    // thread has ended.
    worker.join();
    ASSERT_TRUE(spinUntil([&] { return reply.count == 1; }));
    EXPECT_TRUE(handlerOnMain);
    EXPECT_TRUE(reply.onMain);
    const MethodAnswer answer = MethodCodec::decodeAnswer(reply.bytes);
    EXPECT_EQ(answer.value, QVariant(QStringLiteral("from a worker")));

    // An answer given on a worker thread is also delivered on the main thread.
    const KavruMessenger* hostEnd = link.host();
    // Static because the handler below is converted to a function pointer and may not capture a
    // local. It is assigned separately since a static initialiser runs once, while the test may be
    // repeated with a new link.
    static const KavruMessenger* respondEnd = nullptr;
    respondEnd = hostEnd;
    hostEnd->set_handler(
        hostEnd->context, "worker/answers",
        [](void*, const uint8_t*, size_t, KavruResponse* response) {
            // The handler returns without having answered; the response handle is kept by the
            // thread and used later. The wait for "late" below is what shows that the answer got
            // through.
            std::thread([response] {
                const QByteArray answer = MethodCodec::encodeSuccess(QStringLiteral("late"));
                respondEnd->respond(respondEnd->context, response, reinterpret_cast<const uint8_t*>(answer.constData()),
                                    size_t(answer.size()));
            }).detach();
        },
        nullptr);
    MethodChannel workerAnswers("worker/answers", link.app());
    EXPECT_EQ(call(workerAnswers, "anything"), QVariant(QStringLiteral("late")));
    hostEnd->set_handler(hostEnd->context, "worker/answers", nullptr, nullptr);
}

TEST(LinkedMessengers, MessagesQueuedWhenTheLinkGoesAreAnsweredEmpty) {
    // Held by pointer instead of through the fixture, because the link has to be destroyed in the
    // middle of the test.
    auto link = std::make_unique<LinkedMessengers>();
    MethodChannel host("mavrel/media", link->host());
    host.setMethodCallHandler(mediaHandler);
    int replies = 0;
    // Starts at a value that differs from the expected 0, so the final check proves that the
    // callback wrote the size.
    size_t replySize = 99;
    std::pair<int*, size_t*> out(&replies, &replySize);
    const QByteArray bytes = MethodCodec::encodeCall({"echo", 1});
    link->app()->send(
        link->app()->context, "mavrel/media", reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()),
        [](void* data, const uint8_t*, size_t size) {
            auto* out = static_cast<std::pair<int*, size_t*>*>(data);
            ++*out->first;
            *out->second = size;
        },
        &out);
    // Done while the messenger still exists; the host object itself lives until the end of the
    // test, after the link is gone.
    host.setMethodCallHandler(nullptr);
    link.reset();
    drainEvents();
    // One reply and no more: a sender whose message was still queued is released with an empty
    // answer, neither forgotten nor answered twice.
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(replySize, 0u);
}

}  // namespace
}  // namespace kavru
