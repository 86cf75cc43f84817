// Waiting for the answer to a frame written into a server channel.
#include "core/sync/outbound/channel_forward.h"

#include "core/network/socket_events.h"
#include "core/network/ws_manager.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

class ChannelForwardTest : public kavru::test::LoopTest {
protected:
    AnswerEvent answer(AnswerFrame kind, const char* id) { return AnswerEvent{kind, Json{{"client_msg_id", id}}}; }
    Stream<AnswerEvent> events;
};

TEST_F(ChannelForwardTest, OnlyTheAnswerNamingItsIdEndsTheWait) {
    auto waiting = sendAndAwaitAnswer(events, clock, "c-1", [] {});
    events.add(answer(AnswerFrame::channelAck, "other"));
    drain();
    events.add(answer(AnswerFrame::channelAck, "c-1"));
    EXPECT_EQ(runTask(std::move(waiting)), MessageSendResult(MessageSendSuccess{}));
    EXPECT_EQ(events.listenerCount(), 0u);

    auto refused = sendAndAwaitAnswer(events, clock, "c-2", [] {});
    events.add(answer(AnswerFrame::refused, "c-2"));
    EXPECT_EQ(runTask(std::move(refused)), failure(MessageSendFailureReason::unknown));
}

TEST_F(ChannelForwardTest, NoAnswerIsUnknownAfterTwentySeconds) {
    auto waiting = sendAndAwaitAnswer(events, clock, "c-1", [] {});
    clock.advance(19999);
    EXPECT_EQ(events.listenerCount(), 1u);
    clock.advance(1);
    EXPECT_EQ(runTask(std::move(waiting)), failure(MessageSendFailureReason::unknown));
    EXPECT_EQ(events.listenerCount(), 0u) << "no subscription left behind";
}

TEST_F(ChannelForwardTest, ASocketThatIsDownAnswersAtOnce) {
    WsManager::Options options;
    options.random = [] { return 0.5; };
    WsManager ws(clock, options);
    SocketEvents socketEvents;
    SeededRandom random(7);
    const auto result = runTask(forwardTextIntoChannel(ws, socketEvents, clock, random, "chan", "hello"));
    ASSERT_TRUE(std::holds_alternative<MessageSendFailure>(result));
    const auto& f = std::get<MessageSendFailure>(result);
    EXPECT_EQ(f.reason, MessageSendFailureReason::unknown);
    ASSERT_TRUE(f.error);
    try {
        std::rethrow_exception(f.error);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "WebSocket not connected");
    }
    EXPECT_EQ(socketEvents.answers().listenerCount(), 0u);
}

}  // namespace
}  // namespace kavru::sync
