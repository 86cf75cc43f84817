// The presence reporter and the friend presence sync.
#include "core/social/presence_sync.h"

#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

class FakePresencePorts : public PresencePorts {
public:
    SocketState socketState() const override { return socket; }
    Subscription onSocketState(std::function<void(SocketState)> l) override {
        return socketStates.listen([l](const SocketState& s) { l(s); });
    }
    void sendPresence(bool active) override {
        if (socket == SocketState::connected) sent << (active ? "active" : "idle");
    }
    WindowState windowState() const override { return window; }
    Subscription onWindowState(std::function<void(WindowState)> l) override {
        return windowStates.listen([l](const WindowState& w) { l(w); });
    }
    void setSocket(SocketState s) {
        socket = s;
        socketStates.add(s);
    }
    void setWindow(WindowState w) {
        window = w;
        windowStates.add(w);
    }
    SocketState socket = SocketState::disconnected;
    WindowState window = WindowState::hidden;
    QStringList sent;
    Stream<SocketState> socketStates;
    Stream<WindowState> windowStates;
};

class PresenceServicesTest : public kavru::test::LoopTest {
protected:
    FakePresencePorts ports;
};

TEST_F(PresenceServicesTest, ReporterSendsOnlyChangesAndActiveAgainAfterReconnecting) {
    PresenceReporter reporter(ports);
    reporter.start();
    ports.setSocket(SocketState::connected);
    drain();
    EXPECT_TRUE(ports.sent.isEmpty()) << "connected while hidden: nothing";
    ports.setWindow(WindowState::focused);
    drain();
    ports.setWindow(WindowState::visibleUnfocused);
    drain();
    EXPECT_EQ(ports.sent, QStringList{"active"});
    ports.setWindow(WindowState::hidden);
    drain();
    ports.setWindow(WindowState::focused);
    drain();
    ports.setSocket(SocketState::reconnecting);
    drain();
    ports.setSocket(SocketState::connected);
    drain();
    EXPECT_EQ(ports.sent, (QStringList{"active", "idle", "active", "active"}));
    reporter.dispose();
    ports.setWindow(WindowState::hidden);
    drain();
    EXPECT_EQ(ports.sent.size(), 4);
}

TEST_F(PresenceServicesTest, FriendPresenceIsEmptiedAtEveryStateChange) {
    FriendPresenceStore store;
    FriendPresenceSync sync(ports, store);
    store.apply(Json::parse(R"({"user_id":"a","state":"online"})"));
    sync.start();
    EXPECT_EQ(store.stateOf("a"), FriendPresenceState::offline) << "started while disconnected";
    store.apply(Json::parse(R"({"user_id":"a","state":"online"})"));
    ports.setSocket(SocketState::connected);
    drain();
    EXPECT_EQ(store.stateOf("a"), FriendPresenceState::offline);
    store.apply(Json::parse(R"({"user_id":"a","state":"away"})"));
    sync.dispose();
    EXPECT_EQ(store.stateOf("a"), FriendPresenceState::offline);
}

}  // namespace
}  // namespace kavru::sync
