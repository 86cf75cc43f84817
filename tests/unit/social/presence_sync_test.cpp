// The presence reporter and the friend presence sync.
#include "core/social/presence_sync.h"

#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

class FakePresencePorts : public social::PresencePorts {
public:
    social::SocketState socketState() const override { return socket; }
    Subscription onSocketState(std::function<void(social::SocketState)> l) override {
        return socketStates.listen([l](const social::SocketState& s) { l(s); });
    }
    void sendPresence(bool active) override {
        // Reports made without a connection are dropped, so sent holds what would have gone out
        // over a live socket.
        if (socket == social::SocketState::connected) sent << (active ? "active" : "idle");
    }
    social::WindowState windowState() const override { return window; }
    Subscription onWindowState(std::function<void(social::WindowState)> l) override {
        return windowStates.listen([l](const social::WindowState& w) { l(w); });
    }
    void setSocket(social::SocketState s) {
        // Stored before it is announced, so a listener that asks socketState() gets the new value.
        // setWindow() keeps the same order.
        socket = s;
        socketStates.add(s);
    }
    void setWindow(social::WindowState w) {
        window = w;
        windowStates.add(w);
    }
    social::SocketState socket = social::SocketState::disconnected;
    social::WindowState window = social::WindowState::hidden;
    QStringList sent;
    Stream<social::SocketState> socketStates;
    Stream<social::WindowState> windowStates;
};

class PresenceServicesTest : public kavru::test::LoopTest {
protected:
    FakePresencePorts ports;
};

// Focused and visible without focus both count as active; hidden counts as idle. A report goes out
// when that result changes, and once more after a reconnect.
TEST_F(PresenceServicesTest, ReporterSendsOnlyChangesAndActiveAgainAfterReconnecting) {
    social::PresenceReporter reporter(ports);
    reporter.start();
    ports.setSocket(social::SocketState::connected);
    drain();
    EXPECT_TRUE(ports.sent.isEmpty()) << "connected while hidden: nothing";
    ports.setWindow(social::WindowState::focused);
    drain();
    // Still active, so nothing is added and sent keeps its single entry.
    ports.setWindow(social::WindowState::visibleUnfocused);
    drain();
    EXPECT_EQ(ports.sent, QStringList{"active"});
    ports.setWindow(social::WindowState::hidden);
    drain();
    ports.setWindow(social::WindowState::focused);
    drain();
    ports.setSocket(social::SocketState::reconnecting);
    drain();
    ports.setSocket(social::SocketState::connected);
    drain();
    // In order: the first focus, the hiding, the second focus, and the repeat after reconnecting.
    // The window did not change for the last one, but the new connection has to be told again.
    EXPECT_EQ(ports.sent, (QStringList{"active", "idle", "active", "active"}));
    // After this a hidden window, which would have sent "idle", leaves the count at 4.
    reporter.dispose();
    ports.setWindow(social::WindowState::hidden);
    drain();
    EXPECT_EQ(ports.sent.size(), 4);
}

// Presence is only worth as much as the connection it came over, so what was known is dropped at
// the start, at a change of the socket state and at dispose().
TEST_F(PresenceServicesTest, FriendPresenceIsEmptiedAtEveryStateChange) {
    social::FriendPresenceStore store;
    social::FriendPresenceSync sync(ports, store);
    // Put in before start() to show that old entries do not survive it.
    store.apply(Json::parse(R"({"user_id":"a","state":"online"})"));
    sync.start();
    EXPECT_EQ(store.stateOf("a"), social::FriendPresenceState::offline) << "started while disconnected";
    // Filled again before each step; otherwise the offline result could be left over from the step
    // before.
    store.apply(Json::parse(R"({"user_id":"a","state":"online"})"));
    ports.setSocket(social::SocketState::connected);
    drain();
    EXPECT_EQ(store.stateOf("a"), social::FriendPresenceState::offline);
    store.apply(Json::parse(R"({"user_id":"a","state":"away"})"));
    // Empties the store at once, without a drain.
    sync.dispose();
    EXPECT_EQ(store.stateOf("a"), social::FriendPresenceState::offline);
}

}  // namespace
}  // namespace kavru::sync
