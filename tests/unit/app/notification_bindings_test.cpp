// The notifications bound to the program's router, content panes and
// window, and the ringing bound to a call engine.

#include "app/notification_bindings.h"
#include "base/async/event_loop.h"
#include "core/notification/notification_module.h"
#include "features/shell/content_panes.h"
#include "features/shell/router.h"
#include "platform/window/fake_window_manager.h"
#include "tests/fakes/shell/fake_auth_session.h"
#include "tests/fakes/shell/fake_shell_sources.h"
#include "tests/support/loop_test.h"
#include "tests/unit/notification/notification_fakes.h"

#include <gtest/gtest.h>

namespace kavru {
namespace {

using notification::AppWindowState;
using notification::SizeClass;

const QString kConv = QStringLiteral("0b7c2a4e-1f00-4d2a-9c3b-5e6f7a8b9c0d");

class NotificationBindingsTest : public test::LoopTest {
protected:
    NotificationBindingsTest() {
        auth.signIn(QStringLiteral("u1"));
        drain();
        navigator.attach(router);
    }

    shell::test::FakeAuthSession auth;
    shell::RouteScreens screens;
    shell::Router router{auth, screens};
    shell::ContentPanes shellPanes;
    FakeWindowManager window;
    RouterAppNavigator navigator{window};
    WorkspaceContentPanes panes{shellPanes};
    notification::NotificationRouter notificationRouter{navigator, panes};
    RouterConversationOnScreen chat{notificationRouter};
    notification::test::FakeWindow focus;
    notification::ViewingFocus engine{notificationRouter, focus};
};

// The chat's "viewing" and the sync engine's "on screen" follow the same
// routes and panes; the engine's also needs the focused window.
TEST_F(NotificationBindingsTest, TheChatAndTheEngineReadOneOnScreenAnswer) {
    int changes = 0;
    Subscription listening = chat.onChange([&] { ++changes; });
    const int view = 0;
    router.go(QStringLiteral("/home"));
    shellPanes.record(&view, shell::PaneKind::conversation, kConv);
    drain();
    EXPECT_GE(changes, 2);

    struct Case {
        QString top;
        AppWindowState window;
        bool chatViewing;
        bool engineOnScreen;
    };
    const Case cases[] = {
        {QStringLiteral("/home"), AppWindowState::focused, true, true},
        {QStringLiteral("/home"), AppWindowState::visibleUnfocused, true, false},
        {QStringLiteral("/home"), AppWindowState::hidden, true, false},
        {QStringLiteral("/friends"), AppWindowState::focused, false, false},
        {QStringLiteral("/chat/") + kConv, AppWindowState::focused, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top.toStdString());
        router.go(c.top);
        drain();
        focus.state = c.window;
        EXPECT_EQ(router.topLocation(), c.top);
        EXPECT_EQ(chat.viewing(kConv), c.chatViewing);
        EXPECT_EQ(runTask(engine.onScreen(kConv, false)), c.engineOnScreen);
        EXPECT_FALSE(runTask(engine.onScreen(QStringLiteral("other"), false)));
        EXPECT_FALSE(runTask(engine.onScreen(kConv, true)));
    }

    // The pane goes: the workspace no longer shows it.
    router.go(QStringLiteral("/home"));
    shellPanes.forget(&view);
    drain();
    EXPECT_FALSE(chat.viewing(kConv));
}

// A click opens the conversation on the real router: home, then the chat
// pushed on a later turn.
TEST_F(NotificationBindingsTest, AClickOpensTheConversationOnTheRouter) {
    router.go(QStringLiteral("/friends"));
    notificationRouter.openConversation(kConv);
    EXPECT_EQ(router.topLocation(), "/home");
    drain();
    EXPECT_EQ(router.topLocation(), QStringLiteral("/chat/") + kConv);
    EXPECT_TRUE(chat.viewing(kConv));
}

TEST_F(NotificationBindingsTest, TheSizeClassFollowsTheWindow) {
    struct Case {
        QRectF bounds;
        std::optional<SizeClass> size;
    };
    const Case cases[] = {
        {QRectF(0, 0, 1200, 800), SizeClass::medium},
        {QRectF(0, 0, 720, 480), SizeClass::medium},
        {QRectF(0, 0, 719, 800), SizeClass::compact},
        {QRectF(0, 0, 1200, 479), SizeClass::compact},
        {QRectF(), std::nullopt},
    };
    for (const Case& c : cases) {
        window.rect = c.bounds;
        EXPECT_EQ(navigator.sizeClass(), c.size) << c.bounds.width() << "x" << c.bounds.height();
    }
}

// Before the router exists nothing is on top and nothing opens; a listener
// taken then hears the router once it is attached.
TEST(RouterAppNavigator, WaitsForTheRouter) {
    drainEvents();
    shell::test::FakeAuthSession auth;
    auth.signIn(QStringLiteral("u1"));
    shell::RouteScreens screens;
    FakeWindowManager window;
    RouterAppNavigator navigator(window);
    int changes = 0;
    Subscription listening = navigator.onChange([&] { ++changes; });
    EXPECT_EQ(navigator.topLocation(), QString());
    navigator.go(QStringLiteral("/home"));
    navigator.push(QStringLiteral("/chat/") + kConv, std::nullopt);

    shell::Router router(auth, screens);
    drainEvents();
    navigator.attach(router);
    changes = 0;
    navigator.go(QStringLiteral("/friends"));
    drainEvents();
    EXPECT_EQ(router.topLocation(), "/friends");
    EXPECT_GE(changes, 1);
}

class RecordingDoorbell final : public notification::CallDoorbell {
public:
    QCoro::Task<void> show(QString callId, QString, QString peer, bool video) override {
        log << QStringLiteral("show %1 %2 %3").arg(callId, peer, video ? "video" : "voice");
        co_return;
    }
    QCoro::Task<void> cancel(bool missed, bool) override {
        log << QStringLiteral("cancel %1").arg(missed ? "missed" : "quiet");
        co_return;
    }
    QStringList log;
};

// The ringing follows the call engine's session: drawn while the window is
// not focused, ended when the ringing stops.
TEST(IncomingCallRinging, FollowsTheCallSession) {
    struct Case {
        AppWindowState window;
        calls::CallEndReason end;
        QStringList log;
    };
    const Case cases[] = {
        {AppWindowState::hidden, calls::CallEndReason::ringTimeout, {"show k1 peer voice", "cancel missed"}},
        {AppWindowState::visibleUnfocused, calls::CallEndReason::declined, {"show k1 peer voice", "cancel quiet"}},
        // Not drawn; the doorbell's end finds nothing to turn into a missed call.
        {AppWindowState::focused, calls::CallEndReason::ringTimeout, {"cancel missed"}},
    };
    for (const Case& c : cases) {
        shell::test::FakeCallWatch calls;
        RecordingDoorbell doorbell;
        notification::test::FakeWindow window;
        window.state = c.window;
        IncomingCallRinging ringing(calls, doorbell, window);
        calls.current.callId = QStringLiteral("k1");
        calls.current.peerUserId = QStringLiteral("peer");
        calls.set(calls::CallState::incomingRinging);
        drainEvents();
        calls.current.endReason = c.end;
        calls.set(calls::CallState::ended);
        drainEvents();
        EXPECT_EQ(doorbell.log, c.log) << int(c.window);
    }
}

}  // namespace
}  // namespace kavru
