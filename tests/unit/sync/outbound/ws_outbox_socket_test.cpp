// The outbox's socket over a realtime connection that is not up.
#include "core/sync/outbound/ws_outbox_socket.h"

#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

class WsOutboxSocketTest : public kavru::test::LoopTest {};

TEST_F(WsOutboxSocketTest, WritesRefusedWhileTheSocketIsDown) {
    WsManager::Options options;
    options.random = [] { return 0.5; };
    WsManager ws(clock, options);
    SocketEvents events;
    WsOutboxSocket socket(ws, events);
    EXPECT_FALSE(socket.connected());
    EXPECT_THROW(socket.sendDirect("c", "m", {{"bob", 1, "QQ==", 10}}), std::exception);
    SenderKeyFrame frame;
    frame.scopeId = "g";
    frame.messageId = "m";
    EXPECT_THROW(socket.sendFrame(frame), std::exception);
    int connects = 0;
    auto sub = socket.onConnected([&] { ++connects; });
    drain();
    EXPECT_EQ(connects, 0);
}

}  // namespace
}  // namespace kavru::sync
